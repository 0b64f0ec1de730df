// The result view driven through its widgets: rows, merging of repeated reports,
// status changes, check boxes, the select-all button and the icons.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "TestSupport.h"
#include "ResultMenu.h"
#include "StatusText.h"
#include "ViewFixture.h"

using namespace std::chrono_literals;

namespace {

using kxtest::ResultArea;

TEST_F(ResultArea, TheViewHasAFileAndAStatusColumnOverAThreeColumnStore) {
  GtkTreeView* view = GetResultTreeView();
  ASSERT_EQ(view, GTK_TREE_VIEW(Widget("ResultView")));
  ASSERT_EQ(Model(), ResultStoreModel(ResultStore));
  EXPECT_STREQ(gtk_tree_view_column_get_title(gtk_tree_view_get_column(view, 0)), "File");
  EXPECT_STREQ(gtk_tree_view_column_get_title(gtk_tree_view_get_column(view, 1)), "Status");
  EXPECT_EQ(gtk_tree_view_get_column(view, 2), nullptr);
  GList* cells = gtk_tree_view_column_get_cell_renderers(gtk_tree_view_get_column(view, 0));
  ASSERT_EQ(g_list_length(cells), 3u);
  EXPECT_TRUE(GTK_IS_CELL_RENDERER_TOGGLE(g_list_nth_data(cells, 0)));
  EXPECT_TRUE(GTK_IS_CELL_RENDERER_PIXBUF(g_list_nth_data(cells, 1)));
  EXPECT_TRUE(GTK_IS_CELL_RENDERER_TEXT(g_list_nth_data(cells, 2)));
  g_list_free(cells);
  EXPECT_EQ(gtk_tree_model_get_n_columns(Model()), 3);
  EXPECT_EQ(gtk_tree_model_get_column_type(Model(), 0), G_TYPE_BOOLEAN);
  EXPECT_EQ(gtk_tree_model_get_column_type(Model(), 1), G_TYPE_STRING);
  EXPECT_EQ(gtk_tree_model_get_column_type(Model(), 2), G_TYPE_STRING);
}

TEST_F(ResultArea, AddItemAppendsRowsAndWakesTheSelectAllAndClearButtons) {
  EXPECT_FALSE(Sensitive("SelectAllButton"));
  EXPECT_FALSE(Sensitive("ClearListButton"));
  GtkTreeIter archive = Add("/win/a.zip", "archive ZIP");
  GtkTreeIter inner = Add("/win/a.zip/c.tar", "archive TAR", &archive);
  Add("/win/a.zip/c.tar/d.exe", "infected with Z", &inner);
  Add("/win/b.exe", "infected with Y");
  EXPECT_TRUE(Sensitive("SelectAllButton"));
  EXPECT_TRUE(Sensitive("ClearListButton"));

  const auto rows = Rows();
  ASSERT_EQ(Names(rows), (std::vector<std::string>{"/win/a.zip", "/win/b.exe"}));
  EXPECT_EQ(rows[0].status, "archive ZIP");
  EXPECT_FALSE(rows[0].checked);
  ASSERT_EQ(Names(rows[0].children), (std::vector<std::string>{"c.tar"}));
  ASSERT_EQ(Names(rows[0].children[0].children), (std::vector<std::string>{"d.exe"}));
  EXPECT_EQ(rows[0].children[0].children[0].status, "infected with Z");
  EXPECT_EQ(SelectionNumber, 2u);
  EXPECT_TRUE(FindResult("/win/a.zip"));
  EXPECT_FALSE(FindResult("/win/a.zip/c.tar"));
}

TEST_F(ResultArea, ARepeatedReportRewritesTheExistingRowAndDropsItsNestedReports) {
  kxtest::WriteFile("/win/dir/f.zip", "x");
  ASSERT_EQ(symlink("/win/dir", "/win/link"), 0);
  GtkTreeIter first = Add("/win/dir/f.zip", "archive ZIP");
  Add("/win/dir/f.zip/x.exe", "infected with A", &first);

  // Through a link, relative to /win/, or as written: all the same object.
  for (const char* again : {"/win/link/f.zip", "dir/f.zip", "/win/dir/f.zip"}) {
    GtkTreeIter merged = {};
    EXPECT_TRUE(AddItem(ResultStore, &merged, nullptr, again, std::string("archive ZIP again ") + again, false));
    GtkTreeIter nested = {};
    EXPECT_TRUE(AddItem(ResultStore, &nested, &first, "/win/dir/f.zip/x.exe", "infected with A", true));
  }
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "/win/dir/f.zip");
  EXPECT_EQ(rows[0].status, "archive ZIP again /win/dir/f.zip");
  EXPECT_EQ(rows[0].children.size(), 1u);
  EXPECT_EQ(SelectionNumber, 1u);

  // A new object ends the merge: its nested reports are added again.
  GtkTreeIter other = Add("/win/other.zip", "archive ZIP");
  Add("/win/other.zip/y.exe", "infected with B", &other);
  rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Names(rows[1].children), (std::vector<std::string>{"y.exe"}));
}

TEST_F(ResultArea, ChangeResultChangesEveryTopLevelRowWithTheSameCanonicalForm) {
  Add("/win/x.exe", "infected with A");
  // The index forgets the name, so a second report gets a row of its own.
  ResultListDelete("/win/x.exe");
  Add("/win/./x.exe", "infected with A");
  GtkTreeIter other = Add("/win/y.zip", "archive ZIP");
  Add("/win/y.zip/x.exe", "infected with C", &other);
  ASSERT_EQ(Rows().size(), 3u);

  ChangeResult("x.exe", "cured!");
  const auto rows = Rows();
  EXPECT_EQ(rows[0].status, "cured!");
  EXPECT_EQ(rows[1].status, "cured!");
  EXPECT_EQ(rows[2].status, "archive ZIP");
  EXPECT_EQ(rows[2].children[0].status, "infected with C");
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"/win/x.exe", "/win/./x.exe", "/win/y.zip"}));

  // A name without a row changes nothing.
  ChangeResult("/win/nothing.exe", "deleted!");
  for (const auto& row : Rows()) EXPECT_NE(row.status, "deleted!");
}

TEST_F(ResultArea, ARowIsStillFoundAfterItsFileAndDirectoryAreGone) {
  kxtest::WriteFile("/win/gone/deep/f.exe", "x");
  Add("/win/gone/deep/f.exe", "infected with A");
  Add("/win/gone/deep/g.exe", "infected with A");
  ASSERT_EQ(unlink("/win/gone/deep/f.exe"), 0);
  ASSERT_EQ(rmdir("/win/gone/deep"), 0);
  ChangeResult("/win/gone/deep/f.exe", "deleted!");
  const auto rows = Rows();
  EXPECT_EQ(rows[0].status, "deleted!");
  // Its neighbour in the vanished directory is another object.
  EXPECT_EQ(rows[1].status, "infected with A");
  EXPECT_TRUE(FindResult("/win/gone/deep/f.exe"));
}

TEST_F(ResultArea, CheckBoxesDriveTheCountersTheSelectAllButtonAndTheActionBox) {
  for (const char* name : {"/win/1.exe", "/win/2.exe", "/win/3.exe"}) Add(name);
  EXPECT_FALSE(Sensitive("ActionBox"));

  Toggle("0");
  Toggle("1");
  EXPECT_EQ(SelectedNumber, 2u);
  EXPECT_TRUE(Sensitive("ActionBox"));
  EXPECT_EQ(SelectAllLabel(), "Select all");

  Toggle("2");  // the last unchecked row
  EXPECT_EQ(SelectedNumber, 3u);
  EXPECT_EQ(SelectAllLabel(), "Select none");
  EXPECT_EQ(SelectAllIcon(), "gtk-go-down");

  Toggle("1");  // some but not all: the button stays as it was
  EXPECT_EQ(SelectedNumber, 2u);
  EXPECT_EQ(SelectAllLabel(), "Select none");
  EXPECT_TRUE(Sensitive("ActionBox"));

  Toggle("0");
  Toggle("2");  // the last checked row
  EXPECT_EQ(SelectedNumber, 0u);
  EXPECT_EQ(SelectAllLabel(), "Select all");
  EXPECT_EQ(SelectAllIcon(), "gtk-go-up");
  EXPECT_FALSE(Sensitive("ActionBox"));
  for (const auto& row : Rows()) EXPECT_FALSE(row.checked);
}

TEST_F(ResultArea, NestedRowsHaveNoCheckBoxAndAreLeftOutOfSelectAll) {
  GtkTreeIter archive = Add("/win/a.zip", "archive ZIP");
  GtkTreeIter member = Add("/win/a.zip/b.exe", "infected with A", &archive);
  Add("/win/c.exe");

  GtkCellRenderer* check = gtk_cell_renderer_toggle_new();
  g_object_ref_sink(check);
  toggle_data_func(nullptr, check, Model(), &member, nullptr);
  gboolean visible = TRUE;
  g_object_get(check, "visible", &visible, nullptr);
  EXPECT_FALSE(visible);
  toggle_data_func(nullptr, check, Model(), &archive, nullptr);
  g_object_get(check, "visible", &visible, nullptr);
  EXPECT_TRUE(visible);
  g_object_unref(check);

  Toggle("0:0");
  EXPECT_EQ(SelectedNumber, 0u);
  EXPECT_FALSE(Rows()[0].children[0].checked);

  Click("SelectAllButton");
  auto rows = Rows();
  EXPECT_TRUE(rows[0].checked);
  EXPECT_TRUE(rows[1].checked);
  EXPECT_FALSE(rows[0].children[0].checked);
  EXPECT_EQ(SelectionNumber, 2u);
  EXPECT_EQ(SelectedNumber, 2u);
  EXPECT_EQ(SelectAllLabel(), "Select none");
  EXPECT_TRUE(Sensitive("ActionBox"));

  Click("SelectAllButton");
  rows = Rows();
  EXPECT_FALSE(rows[0].checked);
  EXPECT_FALSE(rows[1].checked);
  EXPECT_EQ(SelectedNumber, 0u);
  EXPECT_EQ(SelectAllLabel(), "Select all");
  EXPECT_FALSE(Sensitive("ActionBox"));
}

TEST_F(ResultArea, SelectAllOnAnEmptyViewLeavesTheActionBoxOff) {
  Click("SelectAllButton");
  EXPECT_EQ(SelectedNumber, 0u);
  EXPECT_FALSE(Sensitive("ActionBox"));
}

TEST_F(ResultArea, NestedReportUnderARowThatIsGoneAddsNothing) {
  GtkTreeIter archive = Add("/win/a.zip", "archive ZIP");
  Click("ClearListButton");
  GtkTreeIter row = {};
  EXPECT_FALSE(AddItem(ResultStore, &row, &archive, "/win/a.zip/b.exe", "infected with A", true));
  EXPECT_TRUE(Rows().empty());
}

std::string IconShown(GtkTreeIter* row) {
  GtkTreeViewColumn* column = gtk_tree_view_get_column(GetResultTreeView(), 0);
  gtk_tree_view_column_cell_set_cell_data(column, gtk_tree_view_get_model(GetResultTreeView()), row, FALSE, FALSE);
  GList* cells = gtk_tree_view_column_get_cell_renderers(column);
  gchar* stock = nullptr;
  g_object_get(g_list_nth_data(cells, 1), "stock-id", &stock, nullptr);
  g_list_free(cells);
  std::string text = stock ? stock : "";
  g_free(stock);
  return text;
}

TEST_F(ResultArea, RowsShowTheIconOfTheirFileType) {
  ASSERT_EQ(mkdir("/win/photos.zip", 0755), 0);
  kxtest::WriteFile("/win/gone.pdf", "x");
  GtkTreeIter pdf = Add("/win/gone.pdf");
  GtkTreeIter directory = Add("/win/photos.zip", "archive ZIP");
  GtkTreeIter member = Add("/win/photos.zip/clip.AVI", "infected with A", &directory);
  GtkTreeIter plain = Add("/win/missing/readme", "infected with A");
  EXPECT_EQ(IconShown(&pdf), "pdf_xpm_et");
  EXPECT_EQ(IconShown(&directory), "gtk-directory");
  EXPECT_EQ(IconShown(&member), "video_xpm_et");
  EXPECT_EQ(IconShown(&plain), "gtk-file");
  // Removed after it was shown: the icon stays.
  ASSERT_EQ(unlink("/win/gone.pdf"), 0);
  ASSERT_EQ(mkdir("/win/gone.pdf", 0755), 0);
  EXPECT_EQ(IconShown(&pdf), "pdf_xpm_et");
}

// How a row is drawn: the status column's warning icon, and the colour and weight
// of the name and status texts.
struct RowMark {
  bool icon = false;
  bool coloured_name = false;
  bool coloured_status = false;
  int weight = PANGO_WEIGHT_NORMAL;
};

RowMark MarkShown(GtkTreeIter* row) {
  GtkTreeModel* model = gtk_tree_view_get_model(GetResultTreeView());
  RowMark mark;
  for (int index : {0, 1}) {
    GtkTreeViewColumn* column = gtk_tree_view_get_column(GetResultTreeView(), index);
    gtk_tree_view_column_cell_set_cell_data(column, model, row, FALSE, FALSE);
    GList* cells = gtk_tree_view_column_get_cell_renderers(column);
    for (GList* cell = cells; cell != nullptr; cell = cell->next) {
      if (GTK_IS_CELL_RENDERER_TEXT(cell->data)) {
        gboolean coloured = FALSE;
        gint weight = 0;
        gboolean weight_set = FALSE;
        g_object_get(cell->data, "foreground-set", &coloured, "weight", &weight, "weight-set", &weight_set, nullptr);
        (index == 0 ? mark.coloured_name : mark.coloured_status) = coloured;
        if (index == 1 && weight_set) mark.weight = weight;
      } else if (index == 1 && GTK_IS_CELL_RENDERER_PIXBUF(cell->data)) {
        gboolean visible = FALSE;
        gchar* stock = nullptr;
        g_object_get(cell->data, "visible", &visible, "stock-id", &stock, nullptr);
        mark.icon = visible && stock != nullptr && std::string(stock) == "gtk-dialog-warning";
        g_free(stock);
      }
    }
    g_list_free(cells);
  }
  return mark;
}

// A detection stands out wherever it lies: on its own row, and on the top-level row
// of an archive that holds it ("archive GZIP" alone reads as harmless). Rows of
// problems and clean archives keep the plain look.
TEST_F(ResultArea, RowsThatHoldADetectionStandOut) {
  GtkTreeIter infected = Add("/win/b.exe", "infected with Y");
  GtkTreeIter archive = Add("/win/a.tar.gz", "archive GZIP");
  GtkTreeIter inner = Add("/win/a.tar.gz/a.tar", "archive TAR", &archive);
  GtkTreeIter member = Add("/win/a.tar.gz/a.tar/x.exe", "infected with Z", &inner);
  GtkTreeIter clean_archive = Add("/win/c.zip", "archive ZIP");
  GtkTreeIter clean_member = Add("/win/c.zip/notes.txt", "scanning of this object is aborted", &clean_archive);
  GtkTreeIter unreadable = Add("/win/locked", "could not be read");
  GtkTreeIter moved_archive = Add("/win/d.zip", "moved to quarantine!");
  GtkTreeIter moved_member = Add("/win/d.zip/x.exe", "infected with Z", &moved_archive);
  const struct {
    const char* what;
    GtkTreeIter* row;
    bool marked;
    int weight;
  } cases[] = {
      {"infected file", &infected, true, PANGO_WEIGHT_BOLD},
      {"archive holding a detection", &archive, true, PANGO_WEIGHT_BOLD},
      {"nested archive holding it", &inner, true, PANGO_WEIGHT_NORMAL},
      {"the detection inside", &member, true, PANGO_WEIGHT_NORMAL},
      {"clean archive", &clean_archive, false, PANGO_WEIGHT_NORMAL},
      {"member cut short", &clean_member, false, PANGO_WEIGHT_NORMAL},
      {"unreadable file", &unreadable, false, PANGO_WEIGHT_NORMAL},
      // Gone into the quarantine, with its members.
      {"archive moved into the quarantine", &moved_archive, false, PANGO_WEIGHT_NORMAL},
      {"a member of it", &moved_member, false, PANGO_WEIGHT_NORMAL},
  };
  for (const auto& c : cases) {
    const RowMark mark = MarkShown(c.row);
    EXPECT_EQ(mark.icon, c.marked) << c.what;
    EXPECT_EQ(mark.coloured_name, c.marked) << c.what;
    EXPECT_EQ(mark.coloured_status, c.marked) << c.what;
    EXPECT_EQ(mark.weight, c.weight) << c.what;
  }
  // Drawn once marked, a row that no longer holds a detection is drawn plain again.
  ChangeResult("/win/b.exe", "cured");
  EXPECT_FALSE(MarkShown(&infected).coloured_status);
  EXPECT_FALSE(MarkShown(&infected).icon);
}

std::string StatusShown(GtkTreeIter* row) {
  GtkTreeViewColumn* column = gtk_tree_view_get_column(GetResultTreeView(), 1);
  gtk_tree_view_column_cell_set_cell_data(column, gtk_tree_view_get_model(GetResultTreeView()), row, FALSE, FALSE);
  GList* cells = gtk_tree_view_column_get_cell_renderers(column);
  std::string shown;
  for (GList* cell = cells; cell != nullptr; cell = cell->next) {
    if (!GTK_IS_CELL_RENDERER_TEXT(cell->data)) continue;
    gchar* text = nullptr;
    g_object_get(cell->data, "text", &text, nullptr);
    shown = text != nullptr ? text : "";
    g_free(text);
  }
  g_list_free(cells);
  return shown;
}

// A cure's outcome replaces the status, but what was found stays in sight beside
// it until a later report names a find again.
TEST_F(ResultArea, ACuresOutcomeKeepsTheThreatInSight) {
  GtkTreeIter file = Add("/win/b.exe", "infected with Y");
  GtkTreeIter archive = Add("/win/a.zip", "archive ZIP");
  const struct {
    const char* name;
    GtkTreeIter* row;
    const char* status;
    const char* shown;
  } steps[] = {
      {"/win/b.exe", &file, "incurable", "incurable (infected with Y)"},
      {"/win/b.exe", &file, "deleted!", "deleted! (infected with Y)"},
      {"/win/b.exe", &file, "infected with Z", "infected with Z"},
      {"/win/b.exe", &file, "cured!", "cured! (infected with Z)"},
      {"/win/a.zip", &archive, "archive ZIP : incurable", "archive ZIP : incurable"},
  };
  for (const auto& step : steps) {
    ChangeResult(step.name, step.status);
    EXPECT_EQ(StatusShown(step.row), step.shown) << step.status;
  }
  // The store itself holds the scanner's own word.
  EXPECT_EQ(Rows()[0].status, "cured!");
}

// The column headers sort: by name, by status with detections first, each way
// round, nested rows within their row; rows that come later keep the order of
// the run, and the arrow goes once they break the order it showed.
TEST_F(ResultArea, ClickingAHeaderSortsTheRowsAndShowsTheArrow) {
  GtkTreeView* view = GetResultTreeView();
  GtkTreeViewColumn* file_column = gtk_tree_view_get_column(view, 0);
  GtkTreeViewColumn* status_column = gtk_tree_view_get_column(view, 1);
  GtkTreeIter archive = Add("/win/file10.zip", "archive ZIP");
  Add("/win/file10.zip/z.txt", "Ok", &archive);
  Add("/win/file10.zip/a.exe", "infected with Inner", &archive);
  Add("/win/File2", "read error!");
  Add("/win/caf\xe9", "Ok");
  Add("/win/b,\"c\"", "cured!");
  Add("/win/a b", "infected with A");
  Add("/win/file1", "cannot open file with error: Permission denied");

  const struct {
    GtkTreeViewColumn* column;
    GtkSortType order;
    std::vector<std::string> names;
  } clicks[] = {
      {file_column, GTK_SORT_ASCENDING,
       {"/win/a b", "/win/b,\"c\"", "/win/caf\xe9", "/win/file1", "/win/File2", "/win/file10.zip"}},
      {file_column, GTK_SORT_DESCENDING,
       {"/win/file10.zip", "/win/File2", "/win/file1", "/win/caf\xe9", "/win/b,\"c\"", "/win/a b"}},
      // Detections first (the archive by its member), then what could not be scanned,
      // then what was dealt with, then the rest; by name within a status.
      {status_column, GTK_SORT_ASCENDING,
       {"/win/file10.zip", "/win/a b", "/win/file1", "/win/File2", "/win/b,\"c\"", "/win/caf\xe9"}},
      {status_column, GTK_SORT_DESCENDING,
       {"/win/caf\xe9", "/win/b,\"c\"", "/win/File2", "/win/file1", "/win/a b", "/win/file10.zip"}},
  };
  for (const auto& click : clicks) {
    gtk_tree_view_column_clicked(click.column);
    EXPECT_EQ(Names(Rows()), click.names);
    EXPECT_TRUE(gtk_tree_view_column_get_sort_indicator(click.column));
    EXPECT_FALSE(gtk_tree_view_column_get_sort_indicator(click.column == file_column ? status_column : file_column));
    EXPECT_EQ(gtk_tree_view_column_get_sort_order(click.column), click.order);
  }
  // Nested rows sort within their row: by status, the find first ...
  gtk_tree_view_column_clicked(status_column);  // ascending again
  auto rows = Rows();
  ASSERT_EQ(rows[0].name, "/win/file10.zip");
  EXPECT_EQ(Names(rows[0].children), (std::vector<std::string>{"a.exe", "z.txt"}));
  // ... and the rows stay the store's rows: a check box and a status change still
  // reach the row shown.
  Toggle("1");
  EXPECT_TRUE(Rows()[1].checked);
  EXPECT_EQ(Rows()[1].name, "/win/a b");

  // A row that fits the order keeps the arrow; one that does not goes to the end
  // and takes the arrow away.
  Add("/win/zz", "Ok");
  EXPECT_TRUE(gtk_tree_view_column_get_sort_indicator(status_column));
  Add("/win/new.exe", "infected with New");
  EXPECT_EQ(Names(Rows()).back(), "/win/new.exe");
  EXPECT_FALSE(gtk_tree_view_column_get_sort_indicator(status_column));
  gint column = 0;
  EXPECT_FALSE(gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(Model()), &column, nullptr));
  gtk_tree_view_column_clicked(status_column);
  EXPECT_EQ(Names(Rows())[2], "/win/new.exe");  // after "infected with A"
  EXPECT_EQ(gtk_tree_view_column_get_sort_order(status_column), GTK_SORT_ASCENDING);

  // A status change that breaks the order leaves the row in place, without the arrow.
  ChangeResult("/win/caf\xe9", "infected with Late");
  EXPECT_EQ(Names(Rows()).back(), "/win/zz");
  EXPECT_FALSE(gtk_tree_view_column_get_sort_indicator(status_column));
  gtk_tree_view_column_clicked(file_column);
  EXPECT_TRUE(gtk_tree_view_column_get_sort_indicator(file_column));
  ChangeResult("/win/caf\xe9", "deleted!");  // a name sort does not care
  EXPECT_TRUE(gtk_tree_view_column_get_sort_indicator(file_column));
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(Model()), GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID,
                                       GTK_SORT_ASCENDING);
  EXPECT_FALSE(gtk_tree_view_column_get_sort_indicator(file_column));
}

// The select-all button's label keeps its width when its text changes, so that Cure
// and Delete beside it stay where the pointer is.
TEST_F(ResultArea, TheSelectAllLabelKeepsItsWidth) {
  Add("/win/b.exe", "infected with Y");
  GtkWidget* label = Widget("SelectAllButtonLabel");
  GtkRequisition before = {};
  gtk_widget_size_request(label, &before);
  Click("SelectAllButton");
  ASSERT_EQ(SelectAllLabel(), "Select none");
  GtkRequisition after = {};
  gtk_widget_size_request(label, &after);
  EXPECT_EQ(after.width, before.width);
}

TEST_F(ResultArea, TheStoreAnswersAsATreeModel) {
  GtkTreeIter archive = Add("/win/a.zip", "archive ZIP");
  GtkTreeIter inner = Add("/win/a.zip/b.tar", "archive TAR", &archive);
  GtkTreeIter member = Add("/win/a.zip/b.tar/c.exe", "infected with A", &inner);
  Add("/win/d.exe");
  GtkTreeModel* model = Model();
  EXPECT_TRUE(gtk_tree_model_get_flags(model) & GTK_TREE_MODEL_ITERS_PERSIST);
  EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 2);
  EXPECT_EQ(gtk_tree_model_iter_n_children(model, &archive), 1);
  EXPECT_TRUE(gtk_tree_model_iter_has_child(model, &inner));
  EXPECT_FALSE(gtk_tree_model_iter_has_child(model, &member));

  gchar* path = gtk_tree_model_get_string_from_iter(model, &member);
  EXPECT_STREQ(path, "0:0:0");
  g_free(path);
  GtkTreeIter found;
  ASSERT_TRUE(gtk_tree_model_get_iter_from_string(model, &found, "0:0:0"));
  GtkTreeIter parent;
  ASSERT_TRUE(gtk_tree_model_iter_parent(model, &parent, &found));
  gchar* name = nullptr;
  gtk_tree_model_get(model, &parent, 1, &name, -1);
  EXPECT_STREQ(name, "b.tar");
  g_free(name);
  EXPECT_FALSE(gtk_tree_model_get_iter_from_string(model, &found, "2"));
  EXPECT_FALSE(gtk_tree_model_get_iter_from_string(model, &found, "0:1"));
  EXPECT_FALSE(gtk_tree_model_iter_nth_child(model, &found, nullptr, 2));
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &found, nullptr, 1));
  gtk_tree_model_get(model, &found, 1, &name, -1);
  EXPECT_STREQ(name, "/win/d.exe");
  g_free(name);
}

}  // namespace

namespace {

using kxtest::ResultArea;

// Every kind of file on screen at once; with KX_SCREENSHOT_DIR set the window is
// saved as a picture to look at.
TEST_F(ResultArea, EveryKindOfFileShowsItsPictureOnScreen) {
  ASSERT_EQ(mkdir("/win/folder", 0755), 0);
  const char* names[] = {"/win/folder",   "/win/a.zip",   "/win/b.tar.gz", "/win/c.avi",  "/win/d.mov",
                         "/win/e.txt",    "/win/f.pdf",   "/win/g.c",      "/win/h.h",    "/win/i.py",
                         "/win/j.pl",     "/win/k.o",     "/win/l.java",   "/win/m.sh",   "/win/n.rpm",
                         "/win/o.deb",    "/win/p.in",    "/win/q.log",    "/win/r.info", "/win/s.png",
                         "/win/t.html",   "/win/u.dvi",   "/win/v.doc",    "/win/w.ps",   "/win/x.xls",
                         "/win/y.exe",    "/win/z.mp3",   "/win/book.tex", "/win/noext"};
  GtkTreeIter archive = {};
  for (const char* name : names) {
    GtkTreeIter row = Add(name, "infected with EICAR-Test-File");
    if (std::string(name) == "/win/a.zip") archive = row;
  }
  GtkTreeIter inner = Add("/win/a.zip/docs.tar", "archive TAR", &archive);
  Add("/win/a.zip/docs.tar/setup.exe", "infected with EICAR-Test-File", &inner);
  Toggle("1");
  Toggle("3");

  GtkWidget* window = Widget("KorvexScannerMainWindow");
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_window_resize(GTK_WINDOW(window), 760, 1000);
  gtk_widget_show(window);
  gtk_tree_view_expand_all(GetResultTreeView());
  while (gtk_events_pending()) gtk_main_iteration();
  gdk_window_process_all_updates();

  // Each row's icon is one the toolkit can draw.
  GtkTreeModel* model = Model();
  GtkTreeViewColumn* column = gtk_tree_view_get_column(GetResultTreeView(), 0);
  GList* cells = gtk_tree_view_column_get_cell_renderers(column);
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
    gtk_tree_view_column_cell_set_cell_data(column, model, &iter, FALSE, FALSE);
    gchar* stock = nullptr;
    g_object_get(g_list_nth_data(cells, 1), "stock-id", &stock, nullptr);
    ASSERT_NE(stock, nullptr);
    GdkPixbuf* picture = gtk_widget_render_icon(GTK_WIDGET(GetResultTreeView()), stock, GTK_ICON_SIZE_MENU, nullptr);
    EXPECT_NE(picture, nullptr) << stock;
    if (picture != nullptr) g_object_unref(picture);
    g_free(stock);
  }
  g_list_free(cells);
  if (const char* shots = std::getenv("KX_SCREENSHOT_DIR")) {
    EXPECT_TRUE(kxtest::x11::Screenshot(std::string(shots) + "/result-view.png"));
    GtkTreePath* last = gtk_tree_path_new_from_indices(static_cast<int>(std::size(names)) - 1, -1);
    gtk_tree_view_scroll_to_cell(GetResultTreeView(), last, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(last);
    while (gtk_events_pending()) gtk_main_iteration();
    gdk_window_process_all_updates();
    EXPECT_TRUE(kxtest::x11::Screenshot(std::string(shots) + "/result-view-end.png"));
  }
  gtk_widget_hide(window);
}

}  // namespace

namespace {

// Double-click on a row opens the folder that holds its file in the desktop's file
// manager: for a member of an archive, the archive's folder. The path goes as one
// argument whatever it holds.
TEST_F(ResultArea, DoubleClickOpensTheFolderThatHoldsTheFile) {
  ASSERT_EQ(mkdir("/win/bin", 0755), 0);
  kxtest::WriteFile("/win/bin/xdg-open", "#!/bin/sh\nprintf '%s\\0' \"$@\" > /win/opened\n");
  ASSERT_EQ(chmod("/win/bin/xdg-open", 0755), 0);
  const std::string old_path = std::getenv("PATH");
  setenv("PATH", "/win/bin", 1);

  GtkTreeIter archive = Add("Downloads/a \"b\", c - Ok/x.zip", "archive ZIP");
  GtkTreeIter member = Add("Downloads/a \"b\", c - Ok/x.zip/inner/eicar.com", "infected with A", &archive);
  GtkTreeIter absolute = Add("/srv/share/v.exe", "infected with B");
  const struct {
    const char* what;
    GtkTreeIter* row;
    std::string folder;
  } cases[] = {
      {"a name relative to the working directory", &archive, "/win/Downloads/a \"b\", c - Ok"},
      {"a member of an archive", &member, "/win/Downloads/a \"b\", c - Ok"},
      {"an absolute name", &absolute, "/srv/share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The row's tooltip names the same file, whole.
    const std::string file = RowFilePath(*ResultStoreRow(ResultStore, c.row));
    EXPECT_EQ(file.substr(0, file.rfind('/')), c.folder);
    unlink("/win/opened");
    GtkTreePath* path = gtk_tree_model_get_path(Model(), c.row);
    gtk_tree_view_row_activated(GetResultTreeView(), path, gtk_tree_view_get_column(GetResultTreeView(), 0));
    gtk_tree_path_free(path);
    ASSERT_TRUE(kxtest::RunMainLoopUntil([] { return kxtest::ReadFile("/win/opened").size() > 0; }, 10s));
    EXPECT_EQ(kxtest::ReadFile("/win/opened"), c.folder + std::string(1, '\0'));
  }
  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace

namespace {

// Each phrase is marked for translation by its very text, and without a catalogue
// every status reads as the scanner wrote it.
TEST(StatusText, EveryPhraseIsMarkedByItsOwnTextAndReadsUnchangedInEnglish) {
  const OutputPhraseEntry* table = OutputPhraseTable();
  for (std::size_t i = 0; i < kOutputPhraseCount; ++i) {
    EXPECT_EQ(std::string_view(TranslatablePhrase(table[i].phrase)), table[i].text) << i;
    const std::string status = std::string(table[i].text) + " Some.Name-1";
    EXPECT_EQ(ShownStatus(status), status);
  }
}

}  // namespace
