/*
 * Helpers for the GUI tests: they bring up the toolkit and main window, retrying while the display
 * refuses, run the GLib main loop until a condition holds or time runs out, read the result tree,
 * and drive file chooser dialogs. A chooser script is started by StartChooserScript: every 20 ms
 * RunScript looks for a mapped file chooser and calls the script's act function. The timer stops
 * once act returns true, or after 500 tries with a chooser shown. Choose, ChooseAfterSeeing,
 * PressCancel and CloseWindow build act functions; one that returns false is called again on the
 * next tick, so it can set a filename and click OK only once the chooser reports it.
 */
#include "GuiTestSupport.h"

#include <gtk/gtk.h>

#include <glade/glade.h>

#include <cstdio>
#include <memory>

#include "ResultActions.h"
#include "ResultStore.h"
#include "ResultView.h"
#include "ScanWidgets.h"
#include "StatusBar.h"

namespace kxtest {

namespace {
// Fifty attempts 100 ms apart give the display about five seconds.
constexpr int kDisplayAttempts = 50;
constexpr gulong kDisplayRetryMicroseconds = 100000;
}  // namespace

bool InitToolkit() {
  for (int attempt = 1; attempt <= kDisplayAttempts; ++attempt) {
    if (gtk_init_check(nullptr, nullptr)) return true;
    std::fprintf(stderr, "the display turned the toolkit away (attempt %d)\n", attempt);
    g_usleep(kDisplayRetryMicroseconds);
  }
  return false;
}

StartUpResult StartMainWindow(KxGladeInit& window) {
  int argc = 1;
  char name[] = "KorvexGUI_Unix";
  char* args[] = {name, nullptr};
  char** argv = args;
  StartUpResult result = StartUp(&argc, &argv, window);
  // Only NoDisplay is retried; any other result returns at once. StartUp is called at most 50
  // times in all.
  for (int attempt = 1; result == StartUpResult::NoDisplay && attempt < kDisplayAttempts; ++attempt) {
    std::fprintf(stderr, "the display turned the main window away (attempt %d)\n", attempt);
    g_usleep(kDisplayRetryMicroseconds);
    result = StartUp(&argc, &argv, window);
  }
  return result;
}

// done is tested before the deadline, so a condition that is already true returns true even with a
// zero timeout. The deadline is checked only between iterations, so a slow handler can run past
// it.
bool RunMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    // Sleeps 1 ms only when no event is pending, so waiting does not spin the CPU.
    if (!g_main_context_pending(nullptr)) g_usleep(1000);
  }
  return true;
}

std::string StatusBarText() { return ::StatusBarText(); }

// The list is cleared even when the wait times out; the failed expectation is the only sign of it.
void MainWindowTest::Reset() {
  EXPECT_TRUE(RunMainLoopUntil([] { return !ResultDeleteRunning(); }, std::chrono::seconds(20)))
      << "the delete did not end";
  on_ClearListButton_clicked(nullptr, nullptr);
}

GtkWidget* MainWindowTest::Widget(const char* name) const {
  return window_.xml != nullptr ? glade_xml_get_widget(window_.xml, name) : nullptr;
}

// Depth-first walk that indents each level by two spaces and writes "name | status". A zip row
// with one member inside gives "z.zip | …" and then "  w.exe | …".
std::vector<std::string> ResultTreeRows() {
  std::vector<std::string> rows;
  GtkTreeModel* model = GTK_TREE_MODEL(ResultStore);
  std::function<void(GtkTreeIter*, const std::string&)> walk = [&](GtkTreeIter* parent, const std::string& indent) {
    GtkTreeIter row;
    for (gboolean more = gtk_tree_model_iter_children(model, &row, parent); more;
         more = gtk_tree_model_iter_next(model, &row)) {
      gchar* name = nullptr;
      gchar* status = nullptr;
      gtk_tree_model_get(model, &row, 1, &name, 2, &status, -1);
      rows.push_back(indent + name + " | " + status);
      g_free(name);
      g_free(status);
      walk(&row, indent + "  ");
    }
  };
  if (model != nullptr) walk(nullptr, "");
  return rows;
}

// Only top-level rows, keyed by name. A repeated name fails the expectation, and the later row's
// status is kept.
std::map<std::string, std::string> TopLevelRows() {
  std::map<std::string, std::string> rows;
  GtkTreeModel* model = GTK_TREE_MODEL(ResultStore);
  GtkTreeIter row;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &row); more; more = gtk_tree_model_iter_next(model, &row)) {
    gchar* name = nullptr;
    gchar* status = nullptr;
    gtk_tree_model_get(model, &row, RESULT_NAME_COLUMN, &name, RESULT_STATUS_COLUMN, &status, -1);
    EXPECT_EQ(rows.count(name), 0u) << "two rows for " << name;
    rows[name] = status;
    g_free(name);
    g_free(status);
  }
  return rows;
}

namespace {

GtkWidget* VisibleChooser() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window != nullptr; window = window->next) {
    GtkWidget* widget = GTK_WIDGET(window->data);
    // When several choosers are mapped, the last one in the toplevel list is returned.
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && GTK_WIDGET_MAPPED(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

gboolean RunScript(gpointer data) {
  auto* script = static_cast<ChooserScript*>(data);
  GtkWidget* dialog = VisibleChooser();
  // With no chooser shown yet, the timer keeps running and the try is not counted.
  if (dialog == nullptr) return TRUE;
  // A script that never gets what it waits for gives up rather than hang the test.
  if (++script->tries > 500) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return FALSE;
  }
  if (!script->act(dialog)) return TRUE;
  script->done = true;
  return FALSE;
}

void Click(GtkWidget* dialog, gint response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  ASSERT_NE(button, nullptr) << response;
  gtk_button_clicked(GTK_BUTTON(button));
}

}  // namespace

guint StartChooserScript(ChooserScript* script) { return g_timeout_add(20, RunScript, script); }

std::string ChooserFilename(GtkWidget* dialog) {
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  std::string text = name ? name : "";
  g_free(name);
  return text;
}

void ClickOk(GtkWidget* dialog) {
  GladeXML* xml = glade_get_widget_tree(dialog);
  ASSERT_NE(xml, nullptr);
  GtkWidget* button = glade_xml_get_widget(xml, "OKButton");
  ASSERT_NE(button, nullptr);
  gtk_button_clicked(GTK_BUTTON(button));
}

std::function<bool(GtkWidget*)> ChooseAfterSeeing(const std::string& expected, const std::string& choose) {
  // The flag is shared by every copy of the lambda, so it survives from tick to tick.
  auto saw_start = std::make_shared<bool>(false);
  return [expected, choose, saw_start](GtkWidget* dialog) {
    if (!*saw_start) {
      if (ChooserFilename(dialog) != expected) return false;
      *saw_start = true;
      // The new filename is set once, on the tick that first sees the expected one. Later ticks
      // wait until the chooser reports it. An empty choose accepts the expected name as it is.
      if (!choose.empty()) gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), choose.c_str());
    }
    if (ChooserFilename(dialog) != (choose.empty() ? expected : choose)) return false;
    ClickOk(dialog);
    return true;
  };
}

bool PressCancel(GtkWidget* dialog) {
  Click(dialog, GTK_RESPONSE_CANCEL);
  return true;
}

bool CloseWindow(GtkWidget* dialog) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  // The event holds its own reference to the window, which gdk_event_free releases.
  event->any.window = GDK_WINDOW(g_object_ref(dialog->window));
  event->any.send_event = TRUE;
  gtk_main_do_event(event);
  gdk_event_free(event);
  return true;
}

std::function<bool(GtkWidget*)> Choose(const std::string& path) {
  return [path](GtkWidget* dialog) {
    if (ChooserFilename(dialog) != path) {
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
        // A save chooser takes a folder and a name that need not exist yet.
        gchar* folder = g_path_get_dirname(path.c_str());
        gchar* name = g_path_get_basename(path.c_str());
        gtk_file_chooser_set_current_folder(chooser, folder);
        gtk_file_chooser_set_current_name(chooser, name);
        g_free(folder);
        g_free(name);
      } else {
        gtk_file_chooser_set_filename(chooser, path.c_str());
      }
      return false;
    }
    ClickOk(dialog);
    return true;
  };
}

// Returns the last toplevel with that widget name, or nullptr if none has it.
GtkWidget* TopLevelNamed(const char* name) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at != nullptr; at = at->next)
    if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(at->data)), name) == 0) found = GTK_WIDGET(at->data);
  g_list_free(windows);
  return found;
}

}  // namespace kxtest
