/*
 * Registers image files from the data directory as named stock icons in the factory that
 * IconFactoryScope installs, and maps file extensions to those icons. ProgramIcons builds the
 * factory before the table, because every KxStockIcon in KxFileTypeInit registers into
 * KxStockIcon::factory as it is constructed. The table is published through file_type for
 * File2IconName. File2Type picks the directory icon, then the extension's icon, then the default
 * icon, and remembers each path's answer.
 */
#include "StockIcons.h"

#include <strings.h>
#include <sys/stat.h>

#include "FileNames.h"
#include "SystemPaths.h"

GtkIconFactory** KxStockIcon::factory = nullptr;
KxFileTypeInit* file_type = nullptr;

KxStockIcon::KxStockIcon(const char* name, const char* file) : name(name) {
  // Without a factory only the name is kept and nothing is registered.
  if (factory == nullptr || *factory == nullptr) return;
  // Each file argument begins with "/", so "/tar.xpm" becomes DataDir followed by "/tar.xpm".
  const std::string image_file = std::string(kx::DataDir) + file;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(image_file.c_str(), nullptr);
  if (image == nullptr) return;
  GtkIconSet* icon_set = gtk_icon_set_new_from_pixbuf(image);
  gtk_icon_factory_add(*factory, name, icon_set);
  // The factory and the icon set keep their own references, so the local ones are dropped here.
  gtk_icon_set_unref(icon_set);
  g_object_unref(image);
}

bool ltstrExt2Type::operator()(const std::string& a, const std::string& b) const {
  // Case-insensitive ordering makes "PNG" and "png" the same key.
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

KxFileTypeInit::KxFileTypeInit()
    : arch_xpm_et("arch_xpm_et", "/tar.xpm"),
      video_xpm_et("video_xpm_et", "/video.xpm"),
      unknown_xpm_et("unknown_xpm_et", "/unknown.xpm"),
      tgz_xpm_et("tgz_xpm_et", "/tgz.xpm"),
      tex_xpm_et("tex_xpm_et", "/tex.xpm"),
      tar_xpm_et("tar_xpm_et", "/tar.xpm"),
      tbb_xpm_et("tbb_xpm_et", "/tar.xpm"),
      source_py_xpm_et("source_py_xpm_et", "/source_py.xpm"),
      source_pl_xpm_et("source_pl_xpm_et", "/source_pl.xpm"),
      source_o_xpm_et("source_o_xpm_et", "/source_o.xpm"),
      source_java_xpm_et("source_java_xpm_et", "/source_java.xpm"),
      source_h_xpm_et("source_h_xpm_et", "/source_h.xpm"),
      source_cpp_xpm_et("source_cpp_xpm_et", "/source_cpp.xpm"),
      shellscript_xpm_et("shellscript_xpm_et", "/shellscript.xpm"),
      rpm_xpm_et("rpm_xpm_et", "/rpm.xpm"),
      readme_xpm_et("readme_xpm_et", "/readme.xpm"),
      quicktime_xpm_et("quicktime_xpm_et", "/quicktime.xpm"),
      pdf_xpm_et("pdf_xpm_et", "/pdf.xpm"),
      make_xpm_et("make_xpm_et", "/make.xpm"),
      log_xpm_et("log_xpm_et", "/log.xpm"),
      java_xpm_et("java_xpm_et", "/java_src.xpm"),
      info_xpm_et("info_xpm_et", "/info.xpm"),
      image_xpm_et("image_xpm_et", "/image.xpm"),
      html_xpm_et("html_xpm_et", "/html.xpm"),
      dvi_xpm_et("dvi_xpm_et", "/dvi.xpm"),
      document2_xpm_et("document2_xpm_et", "/document2.xpm"),
      deb_xpm_et("deb_xpm_et", "/deb.xpm"),
      core_xpm_et("core_xpm_et", "/core.xpm"),
      postscript_xpm_et("postscript_xpm_et", "/postscript.xpm"),
      txt_xpm_et("txt_xpm_et", "/txt.xpm"),
      spreadsheet_xpm_et("spreadsheet_xpm_et", "/spreadsheet.xpm"),
      binary_xpm_et("binary_xpm_et", "/binary.xpm"),
      sound_xpm_et("sound_xpm_et", "/sound.xpm"),
      directory_icon("gtk-directory"),
      default_icon("gtk-file") {
  // Every icon member is initialised by now, so the table's pointers refer to objects that already
  // exist.
  Init();
}

// emplace leaves an existing key in place: the first icon added for an extension wins, even when
// the case differs. The stored pointer refers to a member of this object, which cannot be copied.
void KxFileTypeInit::Add(const char* extension, const KxStockIcon& icon) { ext2type.emplace(extension, &icon); }

void KxFileTypeInit::Init() {
  Add("zip", tar_xpm_et);
  Add("avi", video_xpm_et);
  Add("mpeg", video_xpm_et);
  Add("mpg", video_xpm_et);
  Add("tgz", tar_xpm_et);
  Add("gz", tgz_xpm_et);
  Add("bz2", tgz_xpm_et);
  Add("arj", tgz_xpm_et);
  Add("cab", tgz_xpm_et);
  Add("rar", tgz_xpm_et);
  Add("tex", tex_xpm_et);
  Add("tar", tar_xpm_et);
  Add("py", source_py_xpm_et);
  Add("pl", source_pl_xpm_et);
  Add("o", source_o_xpm_et);
  Add("java", source_java_xpm_et);
  Add("h", source_h_xpm_et);
  Add("hxx", source_h_xpm_et);
  Add("hpp", source_h_xpm_et);
  Add("c", source_cpp_xpm_et);
  Add("cpp", source_cpp_xpm_et);
  Add("cxx", source_cpp_xpm_et);
  Add("sh", shellscript_xpm_et);
  Add("rpm", rpm_xpm_et);
  Add("mov", quicktime_xpm_et);
  Add("move", quicktime_xpm_et);
  Add("pdf", pdf_xpm_et);
  Add("in", make_xpm_et);
  Add("am", make_xpm_et);
  Add("log", log_xpm_et);
  Add("js", source_java_xpm_et);
  Add("jar", source_java_xpm_et);
  Add("info", info_xpm_et);
  for (const char* extension : {"gif", "xpm", "png", "tiff", "jpg", "jpeg", "bmp", "pcx", "fits", "fli", "gbr", "gih",
                                "hrz", "pat", "pix", "pnm", "psd", "psp", "tga", "wmf", "xbm", "xcf", "xwd", "xjt"}) {
    Add(extension, image_xpm_et);
  }
  Add("html", html_xpm_et);
  Add("htm", html_xpm_et);
  Add("shtml", html_xpm_et);
  Add("xml", html_xpm_et);
  Add("css", html_xpm_et);
  Add("dvi", dvi_xpm_et);
  Add("doc", document2_xpm_et);
  Add("man", document2_xpm_et);
  Add("key", document2_xpm_et);
  Add("deb", deb_xpm_et);
  Add("ps", postscript_xpm_et);
  Add("txt", txt_xpm_et);
  Add("ini", txt_xpm_et);
  Add("m4", txt_xpm_et);
  Add("bat", txt_xpm_et);
  Add("patch", txt_xpm_et);
  Add("HOWTO", txt_xpm_et);
  Add("xls", spreadsheet_xpm_et);
  Add("mp3", sound_xpm_et);
  Add("wav", sound_xpm_et);
  Add("ogg", sound_xpm_et);
  Add("bin", binary_xpm_et);
  Add("exe", binary_xpm_et);
  Add("com", binary_xpm_et);
  Add("static", binary_xpm_et);
}

const KxStockIcon* KxFileTypeInit::File2Type(const char* path) {
  if (path == nullptr) return nullptr;
  // The cache is keyed on the exact path string, so paths differing only in case are looked up
  // separately. A file that changes type later keeps its first icon.
  const auto known = memo_.find(path);
  if (known != memo_.end()) return known->second;

  const KxStockIcon* icon = &default_icon;
  struct stat status;
  // stat follows symbolic links, so a link to a directory gets the directory icon. A path that
  // cannot be stat'ed still goes through the extension lookup.
  if (stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
    icon = &directory_icon;
  } else {
    const auto by_extension = ext2type.find(GetFileExt(path));
    if (by_extension != ext2type.end()) icon = by_extension->second;
  }
  memo_.emplace(path, icon);
  return icon;
}

// A null path gives an empty extension, which matches no key, so File2Type falls back to the
// default icon.
std::string GetFileExt(const char* path) { return path == nullptr ? std::string() : kx::FileExtension(path); }

IconFactoryScope::IconFactoryScope() : factory_(gtk_icon_factory_new()) {
  // Added to the toolkit's defaults so widgets can resolve the registered stock ids. KxStockIcon
  // keeps the address of this member, which is why copying is deleted.
  gtk_icon_factory_add_default(factory_);
  KxStockIcon::factory = &factory_;
}

IconFactoryScope::~IconFactoryScope() {
  // The pointer is cleared only if it still refers to this scope's factory, so it is not cleared
  // if another scope has taken over.
  if (KxStockIcon::factory == &factory_) KxStockIcon::factory = nullptr;
  gtk_icon_factory_remove_default(factory_);
  g_object_unref(factory_);
}

ProgramIcons::ProgramIcons() { file_type = &types_; }

ProgramIcons::~ProgramIcons() {
  // Cleared only if it still points at this object's table.
  if (file_type == &types_) file_type = nullptr;
}

std::string File2IconName(const char* path) {
  if (file_type == nullptr) return std::string();
  const KxStockIcon* icon = file_type->File2Type(path);
  // For a non-null path File2Type always returns an icon, so the empty result comes only from a
  // null path.
  return icon == nullptr ? std::string() : icon->name;
}
