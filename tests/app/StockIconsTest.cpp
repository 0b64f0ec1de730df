// The stock icons and the choice of a path's icon.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>

#include "StockIcons.h"
#include "SystemPaths.h"
#include "TestSupport.h"
#include "GuiTestSupport.h"

namespace {

// The extension keeps its case. A bare leading-dot name such as ".hidden" gives nothing, yet after
// a slash ("/win/.hidden") the same text counts. A dot in an earlier component, as in
// "/win/dir.d/file", is ignored.
TEST(GetFileExt, IsTheTextAfterTheLastDotOfTheLastComponent) {
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {
      {"report.PDF", "PDF"},
      {"/win/archive.tar.gz", "gz"},
      {".hidden", ""},
      {"/win/.hidden", "hidden"},
      {"/win/dir.d/file", ""},
      {"name.", ""},
      {"noextension", ""},
      {"", ""},
      {"a.b/c.d/e.HOWTO", "HOWTO"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileExt(c.path), c.extension) << c.path;
  // A null path is accepted and gives the empty string.
  EXPECT_EQ(GetFileExt(nullptr), "");
}

// The icon table as the program defines it: stock id, image, extensions.
const struct IconRow {
  // The stock id the program registers, and the name File2Type's result carries.
  const char* stock_id;
  // Relative to kx::DataDir. Several rows share "/tar.xpm".
  const char* image;
  // Lower-case extensions that select this row. An empty set means no extension leads to it.
  std::set<std::string> extensions;
} kIcons[] = {
    {"arch_xpm_et", "/tar.xpm", {}},
    {"video_xpm_et", "/video.xpm", {"avi", "mpeg", "mpg"}},
    {"unknown_xpm_et", "/unknown.xpm", {}},
    {"tgz_xpm_et", "/tgz.xpm", {"gz", "bz2", "arj", "cab", "rar"}},
    {"tex_xpm_et", "/tex.xpm", {"tex"}},
    {"tar_xpm_et", "/tar.xpm", {"zip", "tgz", "tar"}},
    {"tbb_xpm_et", "/tar.xpm", {}},
    {"source_py_xpm_et", "/source_py.xpm", {"py"}},
    {"source_pl_xpm_et", "/source_pl.xpm", {"pl"}},
    {"source_o_xpm_et", "/source_o.xpm", {"o"}},
    {"source_java_xpm_et", "/source_java.xpm", {"java", "js", "jar"}},
    {"source_h_xpm_et", "/source_h.xpm", {"h", "hxx", "hpp"}},
    {"source_cpp_xpm_et", "/source_cpp.xpm", {"c", "cpp", "cxx"}},
    {"shellscript_xpm_et", "/shellscript.xpm", {"sh"}},
    {"rpm_xpm_et", "/rpm.xpm", {"rpm"}},
    {"readme_xpm_et", "/readme.xpm", {}},
    {"quicktime_xpm_et", "/quicktime.xpm", {"mov", "move"}},
    {"pdf_xpm_et", "/pdf.xpm", {"pdf"}},
    {"make_xpm_et", "/make.xpm", {"in", "am"}},
    {"log_xpm_et", "/log.xpm", {"log"}},
    {"java_xpm_et", "/java_src.xpm", {}},
    {"info_xpm_et", "/info.xpm", {"info"}},
    {"image_xpm_et",
     "/image.xpm",
     {"gif", "xpm", "png", "tiff", "jpg", "jpeg", "bmp", "pcx", "fits", "fli", "gbr", "gih",
      "hrz", "pat", "pix", "pnm", "psd", "psp", "tga", "wmf", "xbm", "xcf", "xwd", "xjt"}},
    {"html_xpm_et", "/html.xpm", {"html", "htm", "shtml", "xml", "css"}},
    {"dvi_xpm_et", "/dvi.xpm", {"dvi"}},
    {"document2_xpm_et", "/document2.xpm", {"doc", "man", "key"}},
    {"deb_xpm_et", "/deb.xpm", {"deb"}},
    {"core_xpm_et", "/core.xpm", {}},
    {"postscript_xpm_et", "/postscript.xpm", {"ps"}},
    {"txt_xpm_et", "/txt.xpm", {"txt", "ini", "m4", "bat", "patch", "HOWTO"}},
    {"spreadsheet_xpm_et", "/spreadsheet.xpm", {"xls"}},
    {"binary_xpm_et", "/binary.xpm", {"bin", "exe", "com", "static"}},
    {"sound_xpm_et", "/sound.xpm", {"mp3", "wav", "ogg"}},
};

std::string IconOf(KxFileTypeInit& types, const char* path) {
  const KxStockIcon* icon = types.File2Type(path);
  return icon ? icon->name : "<none>";
}

TEST(FileTypes, EveryExtensionMapsToItsIconWhateverItsCase) {
  KxFileTypeInit types;
  std::size_t extensions = 0;
  for (const IconRow& row : kIcons) {
    for (const std::string& extension : row.extensions) {
      ++extensions;
      // ext2type is keyed by the lower-case extension exactly as the table lists it.
      const auto found = types.ext2type.find(extension);
      ASSERT_NE(found, types.ext2type.end()) << extension;
      EXPECT_EQ(found->second->name, row.stock_id) << extension;
      std::string upper = extension;
      // The cast to unsigned char keeps toupper defined for bytes above 127.
      for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      // The path lies under a directory that does not exist, so the disk check cannot answer and
      // only the extension decides. The upper-case spelling checks that matching ignores case.
      EXPECT_EQ(IconOf(types, ("/nowhere/file." + upper).c_str()), row.stock_id) << upper;
    }
  }
  // Equal counts prove that the map holds nothing beyond the table and that no extension appears
  // in two rows; a duplicate would make the count exceed the map's size.
  EXPECT_EQ(types.ext2type.size(), extensions);
}

class FileTypesOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"/win/report.PDF", "/win/report.pdf", "/win/notes.howto", "/win/archive.tar.gz",
                             "/win/.hidden", "/win/dir.d/file", "/win/name.", "/win/plain"}) {
      kxtest::WriteFile(file, "x");
    }
    // A directory named like an image, plus a link to it, shows that the directory check comes
    // before the extension and follows links.
    ASSERT_EQ(mkdir("/win/photos.jpg", 0755), 0);
    ASSERT_EQ(symlink("/win/photos.jpg", "/win/album"), 0);
    // The relative cases ".hidden" and "photos.jpg" resolve against /win/.
    ASSERT_EQ(chdir("/win/"), 0);
  }
  // gtest builds a new fixture object for each test, so every test starts with an empty table.
  KxFileTypeInit types;
};

// For example, "/win/notes.howto" gives "howto", which matches the listed "HOWTO" without case.
// "/win/.hidden" gives "hidden", which is in no row, so it falls to the default.
TEST_F(FileTypesOnDisk, DirectoryFirstThenTheExtensionThenTheDefault) {
  const struct {
    const char* path;
    const char* stock_id;
  } cases[] = {
      {"/win/report.PDF", "pdf_xpm_et"},
      {"/win/report.pdf", "pdf_xpm_et"},
      {"/win/notes.howto", "txt_xpm_et"},
      {"/win/archive.tar.gz", "tgz_xpm_et"},
      {".hidden", "gtk-file"},
      {"/win/.hidden", "gtk-file"},
      {"/win/dir.d/file", "gtk-file"},
      {"/win/name.", "gtk-file"},
      {"/win/plain", "gtk-file"},
      {"/win/photos.jpg", "gtk-directory"},
      {"/win/album", "gtk-directory"},
      {"photos.jpg", "gtk-directory"},
      {"/win/dir.d", "gtk-directory"},
      {"/win/missing/clip.avi", "video_xpm_et"},
      {"/win/missing/clip.unknownext", "gtk-file"},
  };
  for (const auto& c : cases) EXPECT_EQ(IconOf(types, c.path), c.stock_id) << c.path;
  // A null path gives a null result, not the default icon.
  EXPECT_EQ(types.File2Type(nullptr), nullptr);
}

TEST_F(FileTypesOnDisk, TheFirstAnswerForAPathIsKept) {
  EXPECT_EQ(IconOf(types, "/win/archive.tar.gz"), "tgz_xpm_et");
  ASSERT_EQ(unlink("/win/archive.tar.gz"), 0);
  ASSERT_EQ(mkdir("/win/archive.tar.gz", 0755), 0);
  // The path is now a directory, yet this table answers from what it stored on the first lookup.
  EXPECT_EQ(IconOf(types, "/win/archive.tar.gz"), "tgz_xpm_et");
  EXPECT_EQ(IconOf(types, "/win/photos.jpg"), "gtk-directory");
  ASSERT_EQ(rmdir("/win/photos.jpg"), 0);
  EXPECT_EQ(IconOf(types, "/win/photos.jpg"), "gtk-directory");
  // A table that has not seen the path looks at the disk as it is now.
  KxFileTypeInit fresh;
  EXPECT_EQ(IconOf(fresh, "/win/archive.tar.gz"), "gtk-directory");
  // The directory is gone, so the path falls through to its "jpg" extension.
  EXPECT_EQ(IconOf(fresh, "/win/photos.jpg"), "image_xpm_et");
}

TEST_F(FileTypesOnDisk, IconNameComesFromTheProgramsTable) {
  // The program-wide table pointer starts null, and File2IconName then gives "".
  ASSERT_EQ(file_type, nullptr);
  EXPECT_EQ(File2IconName("/win/report.pdf"), "");
  file_type = &types;
  EXPECT_EQ(File2IconName("/win/report.pdf"), "pdf_xpm_et");
  EXPECT_EQ(File2IconName("/win/photos.jpg"), "gtk-directory");
  EXPECT_EQ(File2IconName(nullptr), "");
  file_type = nullptr;
}

class StockIcons : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kxtest::InitToolkit()) << "run under Xvfb"; }
  void SetUp() override {
    // Each test gets its own scope, ended explicitly in TearDown, and reads the factory from it.
    scope.emplace();
    factory = scope->factory();
  }
  void TearDown() override { scope.reset(); }
  std::optional<IconFactoryScope> scope;
  GtkIconFactory* factory = nullptr;
};

TEST_F(StockIcons, EveryIconIsRegisteredFromItsSixteenPixelImage) {
  // The table is built before the lookups, and the loop expects every row's stock id in this
  // scope's factory.
  KxFileTypeInit types;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  for (const IconRow& row : kIcons) {
    GtkIconSet* set = gtk_icon_factory_lookup(factory, row.stock_id);
    ASSERT_NE(set, nullptr) << row.stock_id;
    const std::string image_file = std::string(kx::DataDir) + row.image;
    gint width = 0;
    gint height = 0;
    ASSERT_NE(gdk_pixbuf_get_file_info(image_file.c_str(), &width, &height), nullptr) << image_file;
    EXPECT_EQ(width, 16) << image_file;
    EXPECT_EQ(height, 16) << image_file;
    // Rendering needs a widget for its style. It returns a new pixbuf, which is released at once.
    GdkPixbuf* shown = gtk_widget_render_icon(window, row.stock_id, GTK_ICON_SIZE_MENU, nullptr);
    ASSERT_NE(shown, nullptr) << row.stock_id;
    g_object_unref(shown);
  }
  // The directory and default icons are the toolkit's own.
  EXPECT_EQ(types.directory_icon.name, "gtk-directory");
  EXPECT_EQ(types.default_icon.name, "gtk-file");
  // The directory icon is the toolkit's built-in stock item, so the program's factory holds no
  // entry for it.
  EXPECT_EQ(gtk_icon_factory_lookup(factory, "gtk-directory"), nullptr);
  gtk_widget_destroy(window);
}

TEST_F(StockIcons, AnImageThatCannotBeLoadedRegistersNothing) {
  KxStockIcon missing("missing_xpm_et", "/no-such-image.xpm");
  EXPECT_EQ(missing.name, "missing_xpm_et");
  // The image cannot be read, so the name is kept but the factory gains no entry.
  EXPECT_EQ(gtk_icon_factory_lookup(factory, "missing_xpm_et"), nullptr);
}

TEST(ProgramIcon, IsAFortyEightPixelImage) {
  gint width = 0;
  gint height = 0;
  // gdk_pixbuf_get_file_info reads only the image header and returns null when the file cannot be
  // recognised.
  ASSERT_NE(gdk_pixbuf_get_file_info((std::string(kx::DataDir) + "/korvex.xpm").c_str(), &width, &height), nullptr);
  EXPECT_EQ(width, 48);
  EXPECT_EQ(height, 48);
}

}  // namespace
