// Files and folders dropped from a file manager onto the main window's target list.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "TargetList.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

class TargetDrop : public kxtest::MainWindowTest {
 protected:
  void SetUp() override {
    kxtest::WriteFile("/win/default", "x");
    ASSERT_NO_FATAL_FAILURE(Start());
  }

  // What the toolkit hands the list when a file manager drops `uri_list` on it.
  static void Drop(const std::string& uri_list) {
    GtkSelectionData data = {};
    gtk_selection_data_set(&data, gdk_atom_intern("text/uri-list", FALSE), 8,
                           reinterpret_cast<const guchar*>(uri_list.data()), static_cast<gint>(uri_list.size()));
    GdkDragContext* context = gdk_drag_context_new();
    g_signal_emit_by_name(GetFileView(), "drag-data-received", context, 10, 10, &data, 0u, 0u);
    g_object_unref(context);
    g_free(data.data);
  }

  static std::vector<std::string> Targets() {
    std::vector<std::string> rows;
    GtkTreeModel* model = gtk_tree_view_get_model(GetFileView());
    GtkTreeIter row;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &row); more; more = gtk_tree_model_iter_next(model, &row)) {
      gboolean checked = FALSE;
      gchar* path = nullptr;
      gtk_tree_model_get(model, &row, TARGET_CHECKED_COLUMN, &checked, TARGET_PATH_COLUMN, &path, -1);
      rows.push_back(std::string(checked ? "[x] " : "[ ] ") + (path ? path : ""));
      g_free(path);
    }
    return rows;
  }

  static std::vector<std::string> MessageTexts() {
    std::vector<std::string> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
      if (!GTK_IS_MESSAGE_DIALOG(item->data) || !GTK_WIDGET_VISIBLE(GTK_WIDGET(item->data))) continue;
      gchar* text = nullptr;
      g_object_get(item->data, "text", &text, nullptr);
      found.push_back(text ? text : "");
      g_free(text);
    }
    g_list_free(windows);
    return found;
  }

};

TEST_F(TargetDrop, TheListTakesUriListsFromFileManagers) {
  GtkTargetList* targets = gtk_drag_dest_get_target_list(GTK_WIDGET(GetFileView()));
  ASSERT_NE(targets, nullptr);
  guint info = 0;
  EXPECT_TRUE(gtk_target_list_find(targets, gdk_atom_intern("text/uri-list", FALSE), &info));
}

TEST_F(TargetDrop, LocalFilesAndFoldersBecomeCheckedTargetsOnceAndRemoteOnesAreRefused) {
  kxtest::WriteFile("/win/dropped folder/inner", "x");
  kxtest::WriteFile("/win/a file, with \"blanks\".txt", "x");
  // The user unchecks the default target first: a drop leaves the rows it finds alone.
  fileListRowActive_toggle(nullptr, const_cast<gchar*>("0"), GetFileView());

  Drop("file:///win/dropped%20folder/\r\n"
       "file:///win/a%20file%2C%20with%20%22blanks%22.txt\r\n"
       "sftp://server/home/u/remote.doc\r\n"
       "file:///win/caf%E9\r\n");
  EXPECT_EQ(Targets(), (std::vector<std::string>{"[ ] default", "[x] /win/dropped folder",
                                                 "[x] /win/a file, with \"blanks\".txt", "[x] /win/caf\xe9"}));
  // The message comes once the drop is over, and names what was refused.
  kxtest::RunMainLoopUntil([] { return !MessageTexts().empty(); }, 5s);
  const auto messages = MessageTexts();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("sftp://server/home/u/remote.doc"), std::string::npos) << messages[0];
  EXPECT_EQ(messages[0].find("dropped"), std::string::npos) << messages[0];

  // Dropped again, and the entry of /win/ that the default target names: nothing new.
  Drop("file://localhost/win/dropped%20folder\r\nfile:///win/caf%E9\r\nfile:///win/default\r\n");
  EXPECT_EQ(Targets().size(), 4u);
}

// The whole way of a drop through the X server: a drag source in a window of its
// own, as a file manager's, and the pointer moved by xdotool as a user's hand.
struct DragSource {
  std::string uri_list;
  GdkDragAction action = GdkDragAction(0);
  bool ended = false;
};

void OnDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer source) {
  const std::string& list = static_cast<DragSource*>(source)->uri_list;
  gtk_selection_data_set(data, gdk_atom_intern("text/uri-list", FALSE), 8,
                         reinterpret_cast<const guchar*>(list.data()), static_cast<gint>(list.size()));
}

void OnDragEnd(GtkWidget*, GdkDragContext* context, gpointer source) {
  static_cast<DragSource*>(source)->action = context->action;
  static_cast<DragSource*>(source)->ended = true;
}

// The centre of a widget on the screen.
std::pair<int, int> ScreenCentre(GtkWidget* widget) {
  int x = 0, y = 0;
  gdk_window_get_origin(widget->window, &x, &y);
  if (GTK_WIDGET_NO_WINDOW(widget)) x += widget->allocation.x, y += widget->allocation.y;
  return {x + widget->allocation.width / 2, y + widget->allocation.height / 2};
}

TEST_F(TargetDrop, APointerDragFromAnotherWindowAddsTheFilesAndNeverMovesThem) {
  kxtest::WriteFile("/win/from drag/a b.txt", "x");
  DragSource source{"file:///win/from%20drag/a%20b.txt\r\nfile:///win/from%20drag\r\n"};
  GtkWidget* main_window = Widget("KorvexScannerMainWindow");
  gtk_window_move(GTK_WINDOW(main_window), 0, 0);
  gtk_widget_show(main_window);
  GtkWidget* file_manager = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* item = gtk_button_new_with_label("a b.txt");
  gtk_container_add(GTK_CONTAINER(file_manager), item);
  gtk_window_set_default_size(GTK_WINDOW(file_manager), 200, 100);
  gtk_window_move(GTK_WINDOW(file_manager), 700, 500);
  static const GtkTargetEntry kUriList[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  // A file manager that proposes a move (files on the same disk) also offers a
  // link; the list must never take the move, which would delete the dropped files.
  gtk_drag_source_set(item, GDK_BUTTON1_MASK, kUriList, 1, static_cast<GdkDragAction>(GDK_ACTION_MOVE | GDK_ACTION_LINK));
  g_signal_connect(item, "drag-data-get", G_CALLBACK(OnDragDataGet), &source);
  g_signal_connect(item, "drag-end", G_CALLBACK(OnDragEnd), &source);
  gtk_widget_show_all(file_manager);
  kxtest::RunMainLoopUntil([] { return false; }, 500ms);

  const auto [from_x, from_y] = ScreenCentre(item);
  const auto [to_x, to_y] = ScreenCentre(GTK_WIDGET(GetFileView()));
  std::vector<std::string> command{"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(from_x),
                                   std::to_string(from_y), "sleep", "0.2", "mousedown", "1", "sleep", "0.2"};
  for (int step = 1; step <= 10; ++step) {
    command.insert(command.end(), {"mousemove", std::to_string(from_x + (to_x - from_x) * step / 10),
                                   std::to_string(from_y + (to_y - from_y) * step / 10), "sleep", "0.1"});
  }
  // The hand goes back where it was: the test run keeps the pointer off every window.
  int rest_x = 0, rest_y = 0;
  gdk_display_get_pointer(gdk_display_get_default(), nullptr, &rest_x, &rest_y, nullptr);
  command.insert(command.end(),
                 {"sleep", "0.3", "mouseup", "1", "mousemove", std::to_string(rest_x), std::to_string(rest_y)});
  kxtest::Child hand = kxtest::Spawn(command);
  int status = -1;
  ASSERT_TRUE(kxtest::RunMainLoopUntil([&] { return hand.Wait(std::chrono::milliseconds(0), &status); }, 20s));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(kxtest::RunMainLoopUntil([&] { return source.ended; }, 10s)) << "the drag never ended";

  EXPECT_EQ(Targets(),
            (std::vector<std::string>{"[x] default", "[x] /win/from drag/a b.txt", "[x] /win/from drag"}));
  EXPECT_EQ(source.action, GDK_ACTION_LINK);
  gtk_widget_destroy(file_manager);
}

// A drop of a hundred thousand files (each twice, the second time spelt another
// way): the handler hands the window back before the last row is listed, the rows
// come in the order dropped and each once, and what reads the targets before the
// end (a check's Start, a deletion of rows) sees the whole drop.
struct LargeDropCase {
  const char* name;
  // Done right after the drop, while rows are still being added.
  std::function<std::vector<std::string>()> midway;
};

void PrintTo(const LargeDropCase& c, std::ostream* out) { *out << c.name; }

class LargeDrop : public TargetDrop, public ::testing::WithParamInterface<LargeDropCase> {};

TEST_P(LargeDrop, TheWindowGetsBackBeforeTheLastRowAndEveryRowComesOnce) {
  constexpr int kFiles = 100000;
  std::string text;
  std::vector<std::string> expected{"[x] default"};
  for (int i = 0; i < kFiles; ++i) {
    text += "file:///win/many/f%20" + std::to_string(i) + "\r\n";
    expected.push_back("[x] /win/many/f " + std::to_string(i));
  }
  for (int i = 0; i < kFiles; ++i) text += "file://localhost/win/many/f%20" + std::to_string(i) + "/\r\n";
  Drop(text);
  const int rows_after_drop = gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GetFileView()), nullptr);
  EXPECT_LT(rows_after_drop, kFiles / 2) << "the drop listed its rows before the window could answer";

  const std::vector<std::string> seen_midway = GetParam().midway();
  if (!seen_midway.empty()) {
    EXPECT_EQ(seen_midway.size(), expected.size());
    EXPECT_EQ(seen_midway.front(), "default");
    EXPECT_EQ(seen_midway.back(), "/win/many/f " + std::to_string(kFiles - 1));
  }
  ASSERT_TRUE(RunUntil([] { return !AddingTargets(); }, 120s));
  EXPECT_EQ(Targets(), expected);
}

const LargeDropCase kLargeDrops[] = {
    {"LeftAlone", [] { return std::vector<std::string>{}; }},
    {"StartReadsTheTargets",
     [] {
       std::deque<std::string> list;
       GtkTreeView2FileList(GetFileView(), list);
       return std::vector<std::string>(list.begin(), list.end());
     }},
    // The user toggles a row and the loop runs a little: the drop goes on.
    {"WindowAnswersMeanwhile",
     [] {
       fileListRowActive_toggle(nullptr, const_cast<gchar*>("0"), GetFileView());
       fileListRowActive_toggle(nullptr, const_cast<gchar*>("0"), GetFileView());
       kxtest::RunMainLoopUntil([] { return false; }, 50ms);
       return std::vector<std::string>{};
     }},
};

INSTANTIATE_TEST_SUITE_P(TargetDrop, LargeDrop, ::testing::ValuesIn(kLargeDrops),
                         [](const ::testing::TestParamInfo<LargeDropCase>& info) { return std::string(info.param.name); });

TEST_F(TargetDrop, ADropOfOnlyLocalNamesShowsNoMessage) {
  Drop("file:///win/default2\r\n");
  kxtest::RunMainLoopUntil([] { return false; }, 300ms);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(Targets(), (std::vector<std::string>{"[x] default", "[x] /win/default2"}));
}

}  // namespace

namespace {

// The list shows the working directory's entries by their short names; each row
// tells where it lies (its tooltip), whole.
TEST_F(TargetDrop, EachTargetTellsWhereItLies) {
  kxtest::WriteFile("/srv/a \"b\", c/f.txt", "x");
  Drop("file:///srv/a%20%22b%22,%20c/f.txt\r\n");
  kxtest::RunMainLoopUntil([] { return Targets().size() == 2; }, std::chrono::seconds(5));
  GtkTreeModel* model = gtk_tree_view_get_model(GetFileView());
  std::vector<std::string> where;
  GtkTreeIter row;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &row); more; more = gtk_tree_model_iter_next(model, &row))
    where.push_back(TargetFullPath(model, &row));
  EXPECT_EQ(where, (std::vector<std::string>{"/win/default", "/srv/a \"b\", c/f.txt"}));
  EXPECT_TRUE(gtk_widget_get_has_tooltip(GTK_WIDGET(GetFileView())));
}

}  // namespace
