// The Options and the Advanced dialog open together: neither Apply undoes what the
// other applied, and closing a dialog with changes that are not applied asks first.
#include <glade/glade.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "AdvancedDialog.h"
#include "ConfHolder.h"
#include "GuiTestSupport.h"
#include "OptionsDialog.h"

namespace {

GtkWidget* OptionsWidget(const char* name) {
  return OptionsDialogXml() != nullptr ? glade_xml_get_widget(OptionsDialogXml(), name) : nullptr;
}
GtkWidget* AdvancedWidget(const char* name) {
  return AdvancedDialogXml() != nullptr ? glade_xml_get_widget(AdvancedDialogXml(), name) : nullptr;
}
void Click(GtkWidget* button) {
  ASSERT_NE(button, nullptr);
  gtk_button_clicked(GTK_BUTTON(button));
}
void SetActive(GtkWidget* button, bool active) {
  ASSERT_NE(button, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), active);
}

// Plays the user at the question asked on closing: answers `response` to each one.
struct Answerer {
  gint response = GTK_RESPONSE_CANCEL;
  int questions = 0;
};
gboolean AnswerQuestion(gpointer data) {
  auto* answerer = static_cast<Answerer*>(data);
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at != nullptr; at = at->next) {
    if (!GTK_IS_MESSAGE_DIALOG(at->data) || !GTK_WIDGET_MAPPED(at->data)) continue;
    ++answerer->questions;
    gtk_dialog_response(GTK_DIALOG(at->data), answerer->response);
  }
  g_list_free(windows);
  return TRUE;
}

class TwoDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kxtest::StartMainWindow(window_), StartUpResult::Ok);
    getMainConf().SetBool("CheckEMailFiles", true);
    answer_source_ = g_timeout_add(20, AnswerQuestion, &answerer_);
  }
  void TearDown() override {
    g_source_remove(answer_source_);
    DestroyDialogs();
  }
  static void DestroyDialogs() {
    if (GtkWidget* dialog = AdvancedWidget("Advanced")) gtk_widget_destroy(dialog);
    if (GtkWidget* dialog = OptionsWidget("OptionsDialog")) gtk_widget_destroy(dialog);
  }
  static void OpenOptions() {
    on_OptionButton_clicked(nullptr, nullptr);
    ASSERT_NE(OptionsWidget("OptionsDialog"), nullptr);
  }
  // From the Options dialog's button, or from the main window's menu.
  static void OpenAdvanced(bool from_options) {
    if (from_options)
      Click(OptionsWidget("AdvancedOptionsButton"));
    else
      on_AdvancedOpt_activate(nullptr, nullptr);
    ASSERT_NE(AdvancedWidget("Advanced"), nullptr);
  }
  // Closing runs the question's own main loop; the answerer plays the user there.
  void Close(GtkWidget* button, gint response) {
    answerer_.response = response;
    Click(button);
    while (gtk_events_pending()) gtk_main_iteration();
  }

  KxGladeInit window_;
  Answerer answerer_;
  guint answer_source_ = 0;
};

}  // namespace

// Un-tick "Look inside mail files" in Advanced, Apply there, then Apply in Options:
// the setting stays off, whether Advanced was opened from Options or from the menu.
TEST_F(TwoDialogs, ApplyInOptionsDoesNotUndoWhatAdvancedApplied) {
  for (const bool from_options : {true, false}) {
    SCOPED_TRACE(from_options ? "opened from Options" : "opened from the menu");
    getMainConf().SetBool("CheckEMailFiles", true);
    OpenOptions();
    OpenAdvanced(from_options);
    EXPECT_EQ(AdvancedSharesOptionsCopy(), from_options);
    SetActive(AdvancedWidget("check_email_files_checkbutton"), false);
    Click(AdvancedWidget("ApplyAdvancedSettingsButton"));
    EXPECT_FALSE(getMainConf().GetBool("CheckEMailFiles"));
    Click(OptionsWidget("ApplySettingsButton"));
    EXPECT_FALSE(getMainConf().GetBool("CheckEMailFiles"));
    EXPECT_FALSE(OptionsConf.GetBool("CheckEMailFiles"));
    // Nothing is left unapplied: both close without a question.
    Close(AdvancedWidget("CloseAdvancedButton"), GTK_RESPONSE_CANCEL);
    Close(OptionsWidget("CloseOptionsButton"), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(AdvancedWidget("Advanced"), nullptr);
    EXPECT_EQ(OptionsWidget("OptionsDialog"), nullptr);
    EXPECT_EQ(answerer_.questions, 0);
  }
}

// The other way round: Options applies while Advanced, opened from the menu, holds
// an older copy; Advanced's Apply then brings back none of the older values.
TEST_F(TwoDialogs, ApplyInAdvancedDoesNotUndoWhatOptionsApplied) {
  getMainConf().SetBool("GUI_AutoSaveSettingsAtExit", false);
  OpenAdvanced(false);
  OpenOptions();
  SetActive(OptionsWidget("AutoSaveSettingsAtExit"), true);
  Click(OptionsWidget("ApplySettingsButton"));
  SetActive(AdvancedWidget("check_email_files_checkbutton"), false);
  Click(AdvancedWidget("ApplyAdvancedSettingsButton"));
  EXPECT_TRUE(getMainConf().GetBool("GUI_AutoSaveSettingsAtExit"));
  EXPECT_FALSE(getMainConf().GetBool("CheckEMailFiles"));
  // Each took the other's applied change: a second Apply in either changes nothing.
  Click(OptionsWidget("ApplySettingsButton"));
  Click(AdvancedWidget("ApplyAdvancedSettingsButton"));
  EXPECT_TRUE(getMainConf().GetBool("GUI_AutoSaveSettingsAtExit"));
  EXPECT_FALSE(getMainConf().GetBool("CheckEMailFiles"));
}

// Closing with a change that is not applied asks: Cancel keeps the dialog open,
// "Close without applying" drops the change, Apply applies it. Options closes the
// Advanced dialog that edits its copy with it.
TEST_F(TwoDialogs, CloseWithUnappliedChangesAsks) {
  const struct {
    bool advanced;  // the change is made in Advanced (opened from the menu), else in Options
    gint answer;
    bool stays_open;
    bool applied;
  } cases[] = {
      {false, GTK_RESPONSE_CANCEL, true, false},  {false, GTK_RESPONSE_REJECT, false, false},
      {false, GTK_RESPONSE_APPLY, false, true},   {true, GTK_RESPONSE_CANCEL, true, false},
      {true, GTK_RESPONSE_REJECT, false, false},  {true, GTK_RESPONSE_APPLY, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.advanced ? "Advanced" : "Options") + ", answer " + std::to_string(c.answer));
    getMainConf().SetBool("CheckEMailFiles", true);
    getMainConf().SetBool("GUI_AutoSaveSettingsAtExit", false);
    answerer_.questions = 0;
    GtkWidget* close = nullptr;
    if (c.advanced) {
      OpenAdvanced(false);
      SetActive(AdvancedWidget("check_email_files_checkbutton"), false);
      close = AdvancedWidget("CloseAdvancedButton");
    } else {
      OpenOptions();
      SetActive(OptionsWidget("AutoSaveSettingsAtExit"), true);
      close = OptionsWidget("CloseOptionsButton");
    }
    Close(close, c.answer);
    EXPECT_EQ(answerer_.questions, 1);
    const char* window = c.advanced ? "Advanced" : "OptionsDialog";
    EXPECT_EQ((c.advanced ? AdvancedWidget(window) : OptionsWidget(window)) != nullptr, c.stays_open);
    if (c.advanced)
      EXPECT_EQ(getMainConf().GetBool("CheckEMailFiles"), !c.applied);
    else
      EXPECT_EQ(getMainConf().GetBool("GUI_AutoSaveSettingsAtExit"), c.applied);
    DestroyDialogs();
  }

  // A change made in an Advanced dialog opened from Options belongs to the Options
  // dialog's copy: closing Advanced keeps it there, closing Options asks for it.
  getMainConf().SetBool("CheckEMailFiles", true);
  OpenOptions();
  OpenAdvanced(true);
  SetActive(AdvancedWidget("check_email_files_checkbutton"), false);
  answerer_.questions = 0;
  Close(AdvancedWidget("CloseAdvancedButton"), GTK_RESPONSE_CANCEL);
  EXPECT_EQ(answerer_.questions, 0);
  EXPECT_EQ(AdvancedWidget("Advanced"), nullptr);
  OpenAdvanced(true);
  Close(OptionsWidget("CloseOptionsButton"), GTK_RESPONSE_APPLY);
  EXPECT_EQ(answerer_.questions, 1);
  EXPECT_EQ(OptionsWidget("OptionsDialog"), nullptr);
  EXPECT_EQ(AdvancedWidget("Advanced"), nullptr);
  EXPECT_FALSE(getMainConf().GetBool("CheckEMailFiles"));
}
