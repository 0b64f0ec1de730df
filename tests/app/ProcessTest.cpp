// Interface-description loading and the process facilities of the application frame.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "EchoWriter.h"
#include "KxGladeInit.h"
#include "Process.h"
#include "TextDialog.h"
#include "TestSupport.h"
#include "GuiTestSupport.h"

namespace {

// Fixture for tests that need the toolkit: it is set up once for the whole suite, and a failed
// assertion there fails every test in it, for example when no X display is running.
class WithToolkit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(kxtest::InitToolkit()) << "run under Xvfb"; }
};

// Written by the detached thread and polled by the test thread, so it is atomic. Zero means the
// thread has not run yet.
std::atomic<int> thread_ran{0};
void* MarkThreadRan(void* arg) {
  thread_ran = *static_cast<int*>(arg);
  return nullptr;
}

// Set from the signal handler. raise() runs the handler before it returns, so the test can read
// the value right after.
std::atomic<int> last_signal{0};
void RememberSignal(int signal_number) { last_signal = signal_number; }

}  // namespace

// With a null widget name, Open returns nullptr but still loads the tree into xml. The dialog
// exists but is hidden, and the test destroys it itself.
TEST_F(WithToolkit, OpenWithoutAWidgetNameLoadsAndConnectsButShowsNothing) {
  KxGladeInit glade;
  EXPECT_EQ(glade.Open(DataFile("TextDialog.glade").c_str(), nullptr), nullptr);
  ASSERT_NE(glade.xml, nullptr);
  GtkWidget* dialog = glade_xml_get_widget(glade.xml, "TextDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(GTK_WIDGET_VISIBLE(dialog));
  gtk_widget_destroy(dialog);
}

TEST_F(WithToolkit, OpenShowsTheNamedWidgetAndReturnsNullForAMissingOne) {
  KxGladeInit glade;
  GtkWidget* dialog = glade.Open(DataFile("TextDialog.glade").c_str(), "TextDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(GTK_WIDGET_VISIBLE(dialog));
  gtk_widget_destroy(dialog);

  // A widget name that is not found still leaves the file loaded, so the dialog that was built is
  // destroyed here.
  KxGladeInit other;
  EXPECT_EQ(other.Open(DataFile("TextDialog.glade").c_str(), "NoSuchWidget"), nullptr);
  EXPECT_NE(other.xml, nullptr);
  gtk_widget_destroy(glade_xml_get_widget(other.xml, "TextDialog"));

  KxGladeInit missing;
  EXPECT_EQ(missing.Open("/usr/share/KorvexGUI_Unix/NoSuchFile.glade", "TextDialog"), nullptr);
}

namespace {
// Answers the text dialog once it is up, as a user would.
gboolean AnswerTextDialog(gpointer how) {
  // Timeout callback. It answers the first visible dialog and returns FALSE so the timeout is
  // removed. It returns TRUE while no dialog is up, so it runs again after the next interval.
  for (GList* windows = gtk_window_list_toplevels(); windows; windows = windows->next) {
    GtkWidget* window = GTK_WIDGET(windows->data);
    if (!GTK_IS_DIALOG(window) || !GTK_WIDGET_VISIBLE(window)) continue;
    GladeXML* xml = glade_get_widget_tree(window);
    // how is "close", "cancel", or else the text to type and apply.
    const std::string answer = static_cast<const char*>(how);
    if (answer == "close") {
      gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
    } else if (answer == "cancel") {
      // The button is looked up under the name "CencelButton", exactly as written.
      gtk_button_clicked(GTK_BUTTON(glade_xml_get_widget(xml, "CencelButton")));
    } else {
      gtk_entry_set_text(GTK_ENTRY(glade_xml_get_widget(xml, "TextEntry")), answer.c_str());
      gtk_button_clicked(GTK_BUTTON(glade_xml_get_widget(xml, "ApplyButton")));
    }
    return FALSE;
  }
  return TRUE;  // not shown yet: try again
}
}  // namespace

TEST_F(WithToolkit, TextDialogReturnsTheTypedTextOrNull) {
  // TextDialog only returns once the dialog is answered, so the answer is queued before the call
  // as a 50 ms timeout. The dialog's own loop then fires it.
  g_timeout_add(50, AnswerTextDialog, const_cast<char*>("*.EXE"));
  const char* text = TextDialog();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "*.EXE");

  g_timeout_add(50, AnswerTextDialog, const_cast<char*>("cancel"));
  EXPECT_EQ(TextDialog(), nullptr);

  g_timeout_add(50, AnswerTextDialog, const_cast<char*>("close"));
  EXPECT_EQ(TextDialog(), nullptr);
}

// SA_RESTART is checked through sigaction itself. The default action is put back at the end so the
// handler does not outlive the test.
TEST(Process, SignalSetInstallsARestartingHandler) {
  signal_set(SIGUSR2, RememberSignal);
  struct sigaction installed = {};
  ASSERT_EQ(sigaction(SIGUSR2, nullptr, &installed), 0);
  EXPECT_EQ(installed.sa_handler, RememberSignal);
  EXPECT_TRUE(installed.sa_flags & SA_RESTART);
  raise(SIGUSR2);
  EXPECT_EQ(last_signal, SIGUSR2);
  signal(SIGUSR2, SIG_DFL);
}

// SIGKILL cannot be caught, so sigaction fails. The check then takes the message's prefix
// "sigaction: " from standard error.
TEST(Process, SignalSetReportsFailureWithPerror) {
  kxtest::CaptureFd err(2);
  signal_set(SIGKILL, RememberSignal);
  const std::string text = err.Stop();
  EXPECT_EQ(text.rfind("sigaction: ", 0), 0u) << text;
}

// -1 cast to pthread_t is the failure value. The test polls for at most 200 × 5 ms = 1 s, and
// value stays alive during that time for the thread to read.
TEST(Process, ThreadForFuncRunsTheFunctionDetached) {
  int value = 42;
  const pthread_t thread = thread_for_func(MarkThreadRan, &value);
  ASSERT_NE(thread, static_cast<pthread_t>(-1));
  for (int i = 0; i < 200 && thread_ran == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(thread_ran, 42);
}

TEST(Process, LogButtonWritesOneNewline) {
  kxtest::CaptureFd out(1);
  on_LogButton_clicked(nullptr);
  // The newline goes through the echo writer, so it is flushed before the capture stops. Otherwise
  // the captured text could still be empty.
  ASSERT_TRUE(StandardOutputEcho().Flush(std::chrono::seconds(10)));
  EXPECT_EQ(out.Stop(), "\n");
}
