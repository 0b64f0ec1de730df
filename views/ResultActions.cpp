#include "ResultActions.h"

#include <glib/gi18n.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "GuiHelpers.h"
#include "ReportedFile.h"
#include "ResultView.h"

bool Cureing = false;

static GtkWidget* ActionBox = nullptr;
static GtkWidget* CureButton = nullptr;
static GtkWidget* ClearListButton = nullptr;

void ActionBoxInit(const GladeXML* xml) {
  GladeXML* glade = const_cast<GladeXML*>(xml);
  ActionBox = glade_xml_get_widget(glade, "ActionBox");
  CureButton = glade_xml_get_widget(glade, "CureButton");
}

void ActionBoxSensentive(bool sensitive) {
  if (ActionBox != nullptr) gtk_widget_set_sensitive(ActionBox, sensitive);
}

void CureButtonSensentive(bool sensitive) {
  if (CureButton != nullptr) gtk_widget_set_sensitive(CureButton, sensitive);
}

void ClearListButtonInit(const GladeXML* xml) {
  ClearListButton = glade_xml_get_widget(const_cast<GladeXML*>(xml), "ClearListButton");
}

void ClearListButtonSensentive(bool sensitive) {
  if (ClearListButton != nullptr) gtk_widget_set_sensitive(ClearListButton, sensitive);
}

// Removes the file of a result row. True when the file is gone (removed now, or
// gone already); otherwise the row gets a status that says why it stays.
static bool RemoveResultFile(ResultRows::Row* row) {
  std::string why;
  if (!row->identity) {
    why = _("not deleted: the name led to no file when it was reported");
  } else {
    int error = 0;
    switch (RemoveReportedFile(row->name, *row->identity, &error)) {
      case RemoveResult::Removed:
      case RemoveResult::Gone:
        return true;
      case RemoveResult::NotTheFile:
        why = _("not deleted: the name leads to another file than the one checked");
        break;
      case RemoveResult::Failed:
        why = std::strerror(error);
        break;
    }
  }
  ResultStoreSetStatus(ResultStore, row, why);
  return false;
}

extern "C" int on_ResultViewDeleteButton_clicked(GtkWidget*, gpointer) {
  GtkTreeView* view = GetResultTreeView();
  if (view == nullptr || ResultStore == nullptr) return 0;
  bool removed_any = false;
  ForEachCheckedRow(gtk_tree_view_get_model(view), RESULT_CHECKED_COLUMN, RESULT_NAME_COLUMN,
                    [&](GtkTreeIter* iter, const std::string&) {
                      ResultRows::Row* row = ResultStoreRow(ResultStore, iter);
                      if (row == nullptr || !RemoveResultFile(row)) return RowVisit::Next;
                      removed_any = true;
                      return ResultRowRemove(iter) ? RowVisit::Removed : RowVisit::RemovedLast;
                    });
  if (removed_any) {
    SelectAllButtonSet(false);
    if (SelectedNumber == 0) ActionBoxSensentive(false);
    if (SelectionNumber == 0) {
      SelectAllButtonSensentive(false);
      ClearListButtonSensentive(false);
    }
  }
  return 0;
}

extern "C" int on_ClearListButton_clicked(GtkWidget*, gpointer) {
  ResultViewClear();
  return 0;
}
