// Canonical paths, the column and list helpers, and the file choosers driven as a
// user drives them.
#include <glade/glade.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "FileNames.h"
#include "GuiHelpers.h"
#include "RealPath.h"
#include "TestSupport.h"
#include "GuiTestSupport.h"

namespace {

// Before each test: the file /win/real/f.exe and a symbolic link /win/link to its directory; the
// test stops at once if the link cannot be made.
class RealPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kxtest::WriteFile("/win/real/f.exe", "x");
    ASSERT_EQ(symlink("/win/real", "/win/link"), 0);
  }
};

TEST_F(RealPathTest, ResolvesLinksMissingComponentsAndRelativeNames) {
  // The relative cases below are resolved against this directory.
  ASSERT_EQ(chdir("/win/"), 0);
  const struct {
    const char* path;
    const char* canonical;
  } cases[] = {
      {"/win/link", "/win/real"},
      {"/win/link/f.exe", "/win/real/f.exe"},
      {"/win//real/./f.exe", "/win/real/f.exe"},
      // A deleted file comes back after its resolved directory.
      {"/win/link/missing.exe", "/win/real/missing.exe"},
      // So does a file inside a deleted directory, with every missing component.
      {"/win/link/gone/deeper/x.exe", "/win/real/gone/deeper/x.exe"},
      {"/win/link/gone/../y.exe", "/win/real/y.exe"},
      {"/win/link/gone/./z.exe/", "/win/real/gone/z.exe"},
      {"/nowhere/at/all", "/nowhere/at/all"},
      // Relative names are relative to the working directory, /win/ for the program.
      {"link/f.exe", "/win/real/f.exe"},
      {"real", "/win/real"},
      {"nothing/here.exe", "/win/nothing/here.exe"},
      {"./link/../real/f.exe", "/win/real/f.exe"},
      {"", ""},
  };
  // The path is streamed with each check, so a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(RealPath(c.path), c.canonical) << c.path;
}

TEST_F(RealPathTest, AFileKeepsItsCanonicalFormAfterItsDirectoryIsRemoved) {
  // The canonical name is taken while the link and the file still exist.
  const std::string before = RealPath("/win/link/f.exe");
  ASSERT_EQ(unlink("/win/real/f.exe"), 0);
  ASSERT_EQ(rmdir("/win/real"), 0);
  // The link now dangles; the name still resolves through the text of the path.
  EXPECT_EQ(RealPath("/win/real/f.exe"), before);
}

// Starts the toolkit once for the whole suite; these tests need a display, which the failure
// message asks for.
class WithToolkit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kxtest::InitToolkit()) << "run under Xvfb"; }
};

// Names are shown on one line and as what they are: what is not printable UTF-8 is
// spelt out byte by byte, so two different names never look alike.
TEST(DisplayName, ShowsEveryNameReadablyOnOneLine) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"/win/a.exe", "/win/a.exe"},
      {"/win/My Ok files/caf\xc3\xa9", "/win/My Ok files/caf\xc3\xa9"},
      {"nl\nb", "nl\\x0ab"},
      {"a\n..\nvictim.txt", "a\\x0a..\\x0avictim.txt"},
      {"tab\tcr\rdel\x7f", "tab\\x09cr\\x0ddel\\x7f"},
      {"caf\xe9", "caf\\xe9"},
      {"\xc2\x85", "\\xc2\\x85"},  // a C1 control character
      {"trail ", "trail "},
      {"back\\slash", "back\\slash"},
      {"", ""},
  };
  // Each failure is reported with its raw name.
  for (const auto& c : cases) EXPECT_EQ(kx::DisplayName(c.name), c.shown) << c.name;
}

// Kinds 0 to 3 each give a renderer of their own GType; anything else gives null.
TEST_F(WithToolkit, RendererKindsAndUnknownKindGivesNull) {
  const struct {
    int type;
    GType kind;
  } cases[] = {
      {0, GTK_TYPE_CELL_RENDERER_TEXT},
      {1, GTK_TYPE_CELL_RENDERER_PIXBUF},
      {2, GTK_TYPE_CELL_RENDERER_PROGRESS},
      {3, GTK_TYPE_CELL_RENDERER_TOGGLE},
  };
  for (const auto& c : cases) {
    GtkCellRenderer* renderer = Table::Renderer::GetRenderer(static_cast<Table::Renderer::CellRendererType>(c.type));
    ASSERT_NE(renderer, nullptr) << c.type;
    EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(renderer, c.kind)) << c.type;
    // The renderer comes back floating; sinking it and then dropping that reference frees it.
    g_object_ref_sink(renderer);
    g_object_unref(renderer);
  }
  // Values just past either end of the known kinds, 4 and -1, give null.
  EXPECT_EQ(Table::Renderer::GetRenderer(static_cast<Table::Renderer::CellRendererType>(4)), nullptr);
  EXPECT_EQ(Table::Renderer::GetRenderer(static_cast<Table::Renderer::CellRendererType>(-1)), nullptr);
}

// Each pair of bits switches one property on or off, and when both bits of a pair are set the
// later one wins: 0x40 alone gives a resizable column, 0x40|0x80 a fixed one. Visibility is on
// unless 0x20 is set; the other three properties start off.
TEST_F(WithToolkit, ColumnOptionBitsLaterBitOfAPairWins) {
  const struct {
    unsigned long flags;
    bool resizable, visible, clickable, reorderable;
  } cases[] = {
      {0x40, true, true, false, false},
      {0x40 | 0x80, false, true, false, false},
      {0x10 | 0x20, false, false, false, false},
      {0x20, false, false, false, false},
      {0x100, false, true, true, false},
      {0x100 | 0x200, false, true, false, false},
      {0x400, false, true, false, true},
      {0x400 | 0x800, false, true, false, false},
      {0x40 | 0x100 | 0x400, true, true, true, true},
  };
  for (const auto& c : cases) {
    Table::Column column("Title", c.flags);
    // The column starts floating; sinking it lets the unref at the end of the loop free it.
    g_object_ref_sink(column.column);
    EXPECT_STREQ(gtk_tree_view_column_get_title(column.column), "Title");
    // The flags are kept on the column exactly as they were given.
    EXPECT_EQ(column.flags, c.flags);
    EXPECT_EQ(static_cast<bool>(gtk_tree_view_column_get_resizable(column.column)), c.resizable) << c.flags;
    EXPECT_EQ(static_cast<bool>(gtk_tree_view_column_get_visible(column.column)), c.visible) << c.flags;
    EXPECT_EQ(static_cast<bool>(gtk_tree_view_column_get_clickable(column.column)), c.clickable) << c.flags;
    EXPECT_EQ(static_cast<bool>(gtk_tree_view_column_get_reorderable(column.column)), c.reorderable) << c.flags;
    g_object_unref(column.column);
  }
}

// Summed from each call's data pointer, so the total shows both how many calls came and which data
// they got.
int data_function_calls = 0;
void CountCalls(GtkTreeViewColumn*, GtkCellRenderer*, GtkTreeModel*, GtkTreeIter*, gpointer data) {
  data_function_calls += *static_cast<int*>(data);
}

TEST_F(WithToolkit, AddBindsTheAttributeAndInstallsTheDataFunction) {
  GtkListStore* store = gtk_list_store_new(3, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_STRING);
  InsertRow(store, 0, TRUE, 1, "/win/a.exe", 2, "infected with X", -1);
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter));

  Table::Column column("File", 0);
  g_object_ref_sink(column.column);
  // With weight 5, a total of 5 shows one call of the data function that received this pointer.
  int weight = 5;
  Table::Renderer status(Table::Renderer::Text, "text", Table::Renderer::PackStartFixed, CountCalls, &weight);
  Table::Renderer check(Table::Renderer::Toggle, "active", Table::Renderer::PackEndExpand, nullptr, nullptr);
  Table::Renderer unbound(Table::Renderer::Text, nullptr, 0, nullptr, nullptr);
  // Add binds each renderer's attribute to the given model column: the status text to column 2,
  // the check to the boolean column 0.
  column.Add(status, 2);
  column.Add(check, 0);
  column.Add(unbound, 1);
  GList* cells = gtk_tree_view_column_get_cell_renderers(column.column);
  EXPECT_EQ(g_list_length(cells), 3u);
  g_list_free(cells);

  data_function_calls = 0;
  // Filling the cells for one row runs the data function once and copies the bound columns into
  // the renderers.
  gtk_tree_view_column_cell_set_cell_data(column.column, GTK_TREE_MODEL(store), &iter, FALSE, FALSE);
  EXPECT_EQ(data_function_calls, 5);
  gchar* text = nullptr;
  gboolean active = FALSE;
  g_object_get(status.renderer, "text", &text, nullptr);
  g_object_get(check.renderer, "active", &active, nullptr);
  EXPECT_STREQ(text, "infected with X");
  EXPECT_TRUE(active);
  g_free(text);
  g_object_get(unbound.renderer, "text", &text, nullptr);
  // A renderer with no attribute name is bound to nothing, so its text stays null.
  EXPECT_EQ(text, nullptr);

  // A record whose kind was unknown has no renderer and is not packed.
  Table::Renderer none(static_cast<Table::Renderer::CellRendererType>(9), "text", 0, nullptr, nullptr);
  // An unknown kind gives no renderer, so Add packs nothing and the count stays at 3.
  column.Add(none, 1);
  cells = gtk_tree_view_column_get_cell_renderers(column.column);
  EXPECT_EQ(g_list_length(cells), 3u);
  g_list_free(cells);
  g_object_unref(column.column);
  g_object_unref(store);
}

TEST_F(WithToolkit, TextCellShowsColumnOneOnWhiteAndNamesThatAreNotUtf8Readably) {
  GtkListStore* store = gtk_list_store_new(2, G_TYPE_BOOLEAN, G_TYPE_STRING);
  InsertRow(store, 0, FALSE, 1, "/win/plain.txt", -1);
  InsertRow(store, 0, FALSE, 1, "/win/caf\xe9.txt", -1);
  GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
  g_object_ref_sink(renderer);
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter));
  // set_func_text_vb takes its text from model column 1 and sets the cell background.
  set_func_text_vb(nullptr, renderer, GTK_TREE_MODEL(store), &iter, nullptr);
  gchar* text = nullptr;
  GdkColor* background = nullptr;
  g_object_get(renderer, "text", &text, "cell-background-gdk", &background, nullptr);
  EXPECT_STREQ(text, "/win/plain.txt");
  ASSERT_NE(background, nullptr);
  // 65535 in each channel is full white.
  EXPECT_EQ(background->red, 65535);
  EXPECT_EQ(background->green, 65535);
  EXPECT_EQ(background->blue, 65535);
  g_free(text);
  gdk_color_free(background);

  ASSERT_TRUE(gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &iter));
  set_func_text_vb(nullptr, renderer, GTK_TREE_MODEL(store), &iter, nullptr);
  g_object_get(renderer, "text", &text, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(g_utf8_validate(text, -1, nullptr)) << text;
  // The shown text is valid UTF-8 and keeps the readable start of the name; only the bytes after
  // it differ.
  EXPECT_EQ(std::string(text).rfind("/win/caf", 0), 0u) << text;
  g_free(text);
  // The row itself keeps the bytes that name the file.
  gchar* stored = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, 1, &stored, -1);
  EXPECT_STREQ(stored, "/win/caf\xe9.txt");
  g_free(stored);
  g_object_unref(renderer);
  g_object_unref(store);
}

// Gathers column 1 of every row in order; a null text is kept as an empty string so positions
// still line up.
std::deque<std::string> StoreTexts(GtkListStore* store) {
  std::deque<std::string> texts;
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter); more;
       more = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &iter)) {
    gchar* text = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, 1, &text, -1);
    texts.push_back(text ? text : "");
    g_free(text);
  }
  return texts;
}

TEST_F(WithToolkit, DeleteButtonRemovesTheSelectedRowAndOnlyTheFirstEqualListEntry) {
  GtkListStore* store = gtk_list_store_new(2, G_TYPE_BOOLEAN, G_TYPE_STRING);
  for (const char* text : {"/a", "/b", "/a"}) InsertRow(store, 0, TRUE, 1, text, -1);
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_ref_sink(view);
  std::deque<std::string> list = {"/x", "/a", "/b", "/a"};

  // Nothing selected: nothing changes.
  gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)));
  // With nothing selected DeleteButton returns 0 and leaves both the rows and the list as they
  // were.
  EXPECT_EQ(DeleteButton(store, GTK_TREE_VIEW(view), list), 0);
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(StoreTexts(store).size(), 3u);

  GtkTreePath* third = gtk_tree_path_new_from_string("2");
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), third);
  gtk_tree_path_free(third);
  // Deleting the selected third row "/a" also removes the first "/a" of the list, at index 1, and
  // leaves the later one.
  EXPECT_EQ(DeleteButton(store, GTK_TREE_VIEW(view), list), 0);
  EXPECT_EQ(list, (std::deque<std::string>{"/x", "/b", "/a"}));
  EXPECT_EQ(StoreTexts(store), (std::deque<std::string>{"/a", "/b"}));
  // After a delete the view's selection mode is single.
  EXPECT_EQ(gtk_tree_selection_get_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view))), GTK_SELECTION_SINGLE);
  gtk_widget_destroy(view);
  g_object_unref(view);
  g_object_unref(store);
}

using kxtest::ChooseAfterSeeing;
using kxtest::ChooserFilename;
using kxtest::ClickOk;
using kxtest::ChooserScript;
using kxtest::CloseWindow;
using kxtest::PressCancel;

// Each chooser test starts with two files in /win to choose from.
class Choosers : public WithToolkit {
 protected:
  void SetUp() override {
    kxtest::WriteFile("/win/first.txt", "1");
    kxtest::WriteFile("/win/second.txt", "2");
  }

  // Runs `call` with the script attached to the main loop that the chooser spins.
  template <typename Call>
  auto WithScript(ChooserScript& script, Call call) {
    return kxtest::WithChooserScript(script, call);
  }

  // Turns a null result into "<null>", so EXPECT_EQ compares text and a missing choice prints
  // readably.
  static std::string Text(const char* name) { return name ? name : "<null>"; }
};

TEST_F(Choosers, OkReturnsTheChosenFileStartingAtTheGivenOne) {
  ChooserScript script{ChooseAfterSeeing("/win/first.txt")};
  // The chooser opens on the given file, and OK with nothing changed returns that same file.
  EXPECT_EQ(Text(WithScript(script, [] { return OpenFile("/win/first.txt"); })), "/win/first.txt");

  ChooserScript other{ChooseAfterSeeing("/win/first.txt", "/win/second.txt")};
  // With a second name the script picks another file once the first is shown, and that one is
  // returned.
  EXPECT_EQ(Text(WithScript(other, [] { return OpenFile("/win/first.txt"); })), "/win/second.txt");
}

TEST_F(Choosers, AFolderCanBeChosenAsWellAsAFile) {
  mkdir("/win/folder", 0755);
  ChooserScript script{ChooseAfterSeeing("/win/first.txt", "/win/folder")};
  // A directory chosen in the chooser is returned like a file.
  EXPECT_EQ(Text(WithScript(script, [] { return OpenFile("/win/first.txt"); })), "/win/folder");
}

TEST_F(Choosers, CancelledOrClosedChooserReturnsNullEvenAfterAnEarlierChoice) {
  ChooserScript chosen{ChooseAfterSeeing("/win/first.txt")};
  ASSERT_EQ(Text(WithScript(chosen, [] { return OpenFile("/win/first.txt"); })), "/win/first.txt");

  ChooserScript cancel{PressCancel};
  // Cancel gives null even though the chooser before it returned a file.
  EXPECT_EQ(WithScript(cancel, [] { return OpenFile("/win/first.txt"); }), nullptr);

  ChooserScript again{ChooseAfterSeeing("/win/first.txt")};
  ASSERT_EQ(Text(WithScript(again, [] { return OpenFile("/win/first.txt"); })), "/win/first.txt");
  ChooserScript close{CloseWindow};
  // Closing the window gives null as Cancel does.
  EXPECT_EQ(WithScript(close, [] { return OpenFile("/win/first.txt"); }), nullptr);
}

// Selects every row of the lists that take several rows: a chooser's file list.
void SelectAllInMultipleLists(GtkWidget* widget) {
  // Only tree views hold the rows; one whose selection mode is not multiple is left as it is.
  if (GTK_IS_TREE_VIEW(widget)) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget));
    if (gtk_tree_selection_get_mode(selection) == GTK_SELECTION_MULTIPLE) gtk_tree_selection_select_all(selection);
    return;
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  // Containers are walked down to every child, since the file list sits deep inside the chooser.
  for (GList* child = children; child != nullptr; child = child->next) SelectAllInMultipleLists(GTK_WIDGET(child->data));
  g_list_free(children);
}

// The target chooser takes several files at once, and says what it is for.
TEST_F(Choosers, SeveralFilesAreChosenAtOnceUnderTheTitleGiven) {
  ChooserScript script{[](GtkWidget* dialog) {
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Add files to check");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Each check that does not hold yet returns false without clicking, so OK is pressed only once
    // the chooser is ready.
    if (!gtk_file_chooser_get_select_multiple(chooser)) return false;
    // Once the folder is read and its start file chosen, the user takes every file
    // of its list (Ctrl+A).
    if (ChooserFilename(dialog) != "/win/first.txt") return false;
    SelectAllInMultipleLists(dialog);
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    const guint selected = g_slist_length(names);
    g_slist_free_full(names, g_free);
    // Both files of /win must be selected before OK is pressed.
    if (selected != 2) return false;
    ClickOk(dialog);
    return true;
  }};
  std::vector<std::string> chosen =
      WithScript(script, [] { return OpenFiles("/win/first.txt", "Add files to check"); });
  // The chooser gives no fixed order for the names, so they are sorted before comparing.
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen, (std::vector<std::string>{"/win/first.txt", "/win/second.txt"}));

  ChooserScript cancel{PressCancel};
  // A cancelled multiple chooser gives an empty list, not a null.
  EXPECT_TRUE(WithScript(cancel, [] { return OpenFiles("/win/first.txt", "Add files to check"); }).empty());
}

TEST_F(Choosers, SaveChooserReturnsANewName) {
  ChooserScript script{[](GtkWidget* dialog) {
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SAVE);
    if (ChooserFilename(dialog) != "/win/first.txt") return false;
    // The new name is taken within the current folder, so "new.ini" becomes /win/new.ini.
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "new.ini");
    if (ChooserFilename(dialog) != "/win/new.ini") return false;
    ClickOk(dialog);
    return true;
  }};
  EXPECT_EQ(Text(WithScript(script, [] { return SaveFile("/win/first.txt"); })), "/win/new.ini");

  ChooserScript cancel{PressCancel};
  EXPECT_EQ(WithScript(cancel, [] { return SaveFile("/win/first.txt"); }), nullptr);
}

TEST_F(Choosers, BrowseButtonFillsItsEntryOnlyWhenAFileIsChosen) {
  GtkWidget* entry = gtk_entry_new();
  g_object_ref_sink(entry);
  gtk_entry_set_text(GTK_ENTRY(entry), "/etc/unchanged");

  ChooserScript cancel{PressCancel};
  // Cancel makes the handler return -1, and the entry keeps its text.
  EXPECT_EQ(WithScript(cancel, [entry] { return on_EntryDialog_clicked(entry); }), -1);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "/etc/unchanged");

  ChooserScript close{CloseWindow};
  EXPECT_EQ(WithScript(close, [entry] { return on_EntryDialog_clicked(entry); }), -1);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "/etc/unchanged");

  // The browse button starts in the working directory.
  bool saw_start = false;
  ChooserScript choose{[&saw_start](GtkWidget* dialog) {
    // The start is checked only on the first pass; after that the script only waits for second.txt
    // to be chosen.
    if (!saw_start) {
      gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
      // The chooser starts in "/" with "/win" selected in it.
      saw_start = folder != nullptr && std::strcmp(folder, "/") == 0 && ChooserFilename(dialog) == "/win";
      g_free(folder);
      if (!saw_start) return false;
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), "/win/second.txt");
    }
    if (ChooserFilename(dialog) != "/win/second.txt") return false;
    ClickOk(dialog);
    return true;
  }};
  // A chosen file makes the handler return 0 and writes the file's name into the entry.
  EXPECT_EQ(WithScript(choose, [entry] { return on_EntryDialog_clicked(entry); }), 0);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "/win/second.txt");
  gtk_widget_destroy(entry);
  g_object_unref(entry);
}

}  // namespace
