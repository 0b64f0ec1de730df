// The main window's result area as the program sets it up, for tests that drive
// its widgets.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ConfHolder.h"
#include "KxGladeInit.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "ScanRun.h"
#include "StockIcons.h"
#include "GuiTestSupport.h"

namespace kxtest {

struct ShownRow {
  bool checked;
  std::string name;
  std::string status;
  std::vector<ShownRow> children;
};

class ResultArea : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kxtest::InitToolkit()) << "run under Xvfb";
    // The program works in /win/; relative names are relative to it.
    ASSERT_EQ(chdir("/win/"), 0);
    icons = new ProgramIcons();  // for the whole test program
    main_window.Open(DataFile("KorvexScannerMainWindow.glade").c_str(), nullptr);
    ASSERT_NE(main_window.xml, nullptr);
    ASSERT_NE(InitResultView(main_window.xml), nullptr);
    SelectAllButtonInit(main_window.xml);
    ClearListButtonInit(main_window.xml);
    ActionBoxInit(main_window.xml);
  }

  void SetUp() override {
    Cureing = false;
    // Delete deletes here: its moves into the quarantine are tested end to end.
    getMainConf().SetBool("Quarantine", false);
    ASSERT_TRUE(WaitForDelete());
    on_ClearListButton_clicked(nullptr, nullptr);
  }

  static GtkWidget* Widget(const char* name) { return glade_xml_get_widget(main_window.xml, name); }
  static bool Sensitive(const char* name) { return GTK_WIDGET_SENSITIVE(Widget(name)); }
  static std::string SelectAllLabel() { return gtk_label_get_text(GTK_LABEL(Widget("SelectAllButtonLabel"))); }
  static std::string SelectAllIcon() {
    gchar* stock = nullptr;
    gtk_image_get_stock(GTK_IMAGE(Widget("SelectAllButtonIcon")), &stock, nullptr);
    return stock ? stock : "";
  }
  static void Click(const char* button) { gtk_button_clicked(GTK_BUTTON(Widget(button))); }
  // Runs the main loop until the Delete under way has been applied to the rows.
  static bool WaitForDelete() {
    const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (ResultDeleteRunning()) {
      if (g_get_monotonic_time() > deadline) return false;
      g_main_context_iteration(nullptr, FALSE);
      if (!g_main_context_pending(nullptr)) g_usleep(500);
    }
    return true;
  }
  static void Delete() {
    Click("ResultViewDeleteButton");
    ASSERT_TRUE(WaitForDelete()) << "the delete did not end";
  }
  static GtkTreeModel* Model() { return gtk_tree_view_get_model(GetResultTreeView()); }

  static GtkTreeIter Add(const std::string& name, const std::string& status = "infected with EICAR",
                         GtkTreeIter* parent = nullptr) {
    GtkTreeIter row = {};
    EXPECT_TRUE(AddItem(ResultStore, &row, parent, name, status, parent != nullptr)) << name;
    return row;
  }

  // Clicks the check box of a row as the user does: the renderer's "toggled".
  static void Toggle(const char* path) {
    GtkTreeViewColumn* column = gtk_tree_view_get_column(GetResultTreeView(), 0);
    GList* cells = gtk_tree_view_column_get_cell_renderers(column);
    ASSERT_TRUE(cells != nullptr && GTK_IS_CELL_RENDERER_TOGGLE(cells->data));
    g_signal_emit_by_name(cells->data, "toggled", path);
    g_list_free(cells);
  }

  static std::vector<ShownRow> Rows(GtkTreeIter* parent = nullptr) {
    std::vector<ShownRow> rows;
    GtkTreeModel* model = Model();
    GtkTreeIter iter;
    for (bool more = gtk_tree_model_iter_children(model, &iter, parent); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
      gboolean checked = FALSE;
      gchar* name = nullptr;
      gchar* status = nullptr;
      gtk_tree_model_get(model, &iter, 0, &checked, 1, &name, 2, &status, -1);
      rows.push_back({static_cast<bool>(checked), name ? name : "", status ? status : "", Rows(&iter)});
      g_free(name);
      g_free(status);
    }
    return rows;
  }

  static std::vector<std::string> Names(const std::vector<ShownRow>& rows) {
    std::vector<std::string> names;
    for (const ShownRow& row : rows) names.push_back(row.name);
    return names;
  }

  static inline ProgramIcons* icons = nullptr;
  static inline KxGladeInit main_window;
};

}  // namespace kxtest
