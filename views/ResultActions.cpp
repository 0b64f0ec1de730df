#include "ResultActions.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "GuiHelpers.h"
#include "RealPath.h"
#include "ResultView.h"
#include "SystemPaths.h"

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

// Removes the file of a result row; 0 on success, otherwise the error number.
// A relative name is tried against the working directory and then against the
// directory the scanner's relative names are relative to.
static int RemoveResultFile(const std::string& name) {
  if (unlink(name.c_str()) == 0) return 0;
  int error = errno;
  if (name.empty() || name[0] == '/') return error;
  const std::string resolved = RealPath(std::string(kx::WinDir) + name);
  if (resolved.empty()) return error;
  if (unlink(resolved.c_str()) == 0) return 0;
  return errno;
}

extern "C" int on_ResultViewDeleteButton_clicked(GtkWidget*, gpointer) {
  GtkTreeView* view = GetResultTreeView();
  if (view == nullptr || ResultStore == nullptr) return 0;
  bool removed_any = false;
  ForEachCheckedRow(gtk_tree_view_get_model(view), RESULT_CHECKED_COLUMN, RESULT_NAME_COLUMN,
                    [&](GtkTreeIter* iter, const std::string& file) {
                      const int error = RemoveResultFile(file);
                      // A file that is already gone needs no removing.
                      if (error == 0 || error == ENOENT) {
                        removed_any = true;
                        return ResultRowRemove(iter) ? RowVisit::Removed : RowVisit::RemovedLast;
                      }
                      if (ResultRows::Row* row = ResultStoreRow(ResultStore, iter))
                        ResultStoreSetStatus(ResultStore, row, std::strerror(error));
                      return RowVisit::Next;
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
