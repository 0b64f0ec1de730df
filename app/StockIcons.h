// Stock icons of the program and the choice of an icon by file type.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <string>
#include <unordered_map>


// One image of the data directory registered as a named stock icon.
class KxStockIcon {
 public:
  // Registers DataDir + file (file begins with "/") under the stock id `name`.
  // An image that cannot be loaded registers nothing.
  KxStockIcon(const char* name, const char* file);
  // A record for a stock id that the toolkit itself provides.
  explicit KxStockIcon(const char* name) : name(name) {}

  std::string name;

  // The variable that holds the program's icon factory; set by start-up before
  // the first icon is made.
  static GtkIconFactory** factory;
};

// Extensions compare without regard to case.
struct ltstrExt2Type {
  bool operator()(const std::string& a, const std::string& b) const;
};

// The table from extensions to icons, and the lookup of a path's icon.
class KxFileTypeInit {
 public:
  KxFileTypeInit();
  KxFileTypeInit(const KxFileTypeInit&) = delete;
  KxFileTypeInit& operator=(const KxFileTypeInit&) = delete;

  void Init();
  // The icon for `path`: the directory icon for a directory, else the icon of its
  // extension, else the default icon. The first answer for a path is kept for the
  // object's lifetime. Null for a null path.
  const KxStockIcon* File2Type(const char* path);

  std::map<std::string, const KxStockIcon*, ltstrExt2Type> ext2type;

  KxStockIcon arch_xpm_et, video_xpm_et, unknown_xpm_et, tgz_xpm_et, tex_xpm_et, tar_xpm_et, tbb_xpm_et,
      source_py_xpm_et, source_pl_xpm_et, source_o_xpm_et, source_java_xpm_et, source_h_xpm_et,
      source_cpp_xpm_et, shellscript_xpm_et, rpm_xpm_et, readme_xpm_et, quicktime_xpm_et, pdf_xpm_et,
      make_xpm_et, log_xpm_et, java_xpm_et, info_xpm_et, image_xpm_et, html_xpm_et, dvi_xpm_et,
      document2_xpm_et, deb_xpm_et, core_xpm_et, postscript_xpm_et, txt_xpm_et, spreadsheet_xpm_et,
      binary_xpm_et, sound_xpm_et;
  KxStockIcon directory_icon;
  KxStockIcon default_icon;

 private:
  void Add(const char* extension, const KxStockIcon& icon);

  // Redraws ask for the same paths again and again; only the first asks the disk.
  std::unordered_map<std::string, const KxStockIcon*> memo_;
};

// The one file-type table of the program, owned by main.
extern KxFileTypeInit* file_type;

// Stock id of the icon for `path`; empty when there is no file-type table or no path.
std::string File2IconName(const char* path);

// The text after the last dot of `path`, case kept; empty when there is no dot,
// the dot is the first character, or the dot lies in a directory component.
std::string GetFileExt(const char* path);

// An icon factory added to the toolkit's defaults, and made the one KxStockIcon
// registers into, for as long as the object lives.
class IconFactoryScope {
 public:
  IconFactoryScope();
  ~IconFactoryScope();
  IconFactoryScope(const IconFactoryScope&) = delete;
  IconFactoryScope& operator=(const IconFactoryScope&) = delete;
  GtkIconFactory* factory() const { return factory_; }

 private:
  GtkIconFactory* factory_;
};

// The program's icons: its icon factory and its file-type table (file_type), for
// as long as the object lives. Made once the toolkit is up.
class ProgramIcons {
 public:
  ProgramIcons();
  ~ProgramIcons();
  ProgramIcons(const ProgramIcons&) = delete;
  ProgramIcons& operator=(const ProgramIcons&) = delete;

 private:
  IconFactoryScope factory_;  // first: the table registers its icons into it
  KxFileTypeInit types_;
};
