#include "ResultActions.h"

#include <glib/gi18n.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "FileRemover.h"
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

namespace {

// One slice of applying Delete's outcomes to the rows ends after this long, so that
// the window is redrawn and answers between slices.
constexpr auto kApplySlice = std::chrono::milliseconds(15);
constexpr std::size_t kApplyBatch = 256;

// The rows whose files the remover has been given and whose outcome has not been
// applied, by their serial. A row that is gone by then (cleared) is let be.
std::unordered_map<std::uint64_t, ResultRows::Row*> RowsBeingDeleted;
// Made on the first Delete and kept to the end of the program.
FileRemover* Remover = nullptr;

gboolean ApplyRemovals(gpointer);

void WakeForOutcomes() {
  // From the remover's thread: the outcomes are applied on the main loop.
  g_idle_add(ApplyRemovals, nullptr);
}

// What the row of a file that stays says about it.
std::string WhyNotRemoved(const RemovalOutcome& outcome) {
  if (!outcome.identity_known) return _("not deleted: the name led to no file when it was reported");
  if (outcome.result == RemoveResult::NotTheFile)
    return _("not deleted: the name leads to another file than the one checked");
  return std::strerror(outcome.error);
}

// Applies one outcome to its row; true when the row was removed.
bool ApplyRemoval(const RemovalOutcome& outcome) {
  const auto found = RowsBeingDeleted.find(outcome.token);
  if (found == RowsBeingDeleted.end()) return false;
  ResultRows::Row* row = found->second;
  RowsBeingDeleted.erase(found);
  if (ResultStore == nullptr || !ResultStoreRows(ResultStore).IsLive(row, outcome.token)) return false;
  const bool gone = outcome.identity_known &&
                    (outcome.result == RemoveResult::Removed || outcome.result == RemoveResult::Gone);
  if (!gone) {
    ResultStoreSetStatus(ResultStore, row, WhyNotRemoved(outcome));
    return false;
  }
  GtkTreeIter iter;
  ResultStoreIter(ResultStore, row, &iter);
  ResultRowRemove(&iter);
  return true;
}

gboolean ApplyRemovals(gpointer) {
  if (Remover == nullptr) return FALSE;
  const auto deadline = std::chrono::steady_clock::now() + kApplySlice;
  bool removed_any = false;
  bool more = true;
  while (more && std::chrono::steady_clock::now() < deadline) {
    for (const RemovalOutcome& outcome : Remover->Take(kApplyBatch, &more)) removed_any |= ApplyRemoval(outcome);
  }
  if (removed_any) {
    SelectAllButtonSet(false);
    if (SelectedNumber == 0) ActionBoxSensentive(false);
    if (SelectionNumber == 0) {
      SelectAllButtonSensentive(false);
      ClearListButtonSensentive(false);
    }
  }
  // Without more, the next outcome adds a new idle of its own.
  return more ? TRUE : FALSE;
}

}  // namespace

bool ResultDeleteRunning() { return Remover != nullptr && !Remover->Idle(); }

void ResultDeleteForgetRows() { RowsBeingDeleted.clear(); }

void EndResultDeleteAtExit() {
  if (Remover != nullptr) Remover->Stop();
}

extern "C" int on_ResultViewDeleteButton_clicked(GtkWidget*, gpointer) {
  if (ResultStore == nullptr) return 0;
  std::vector<RemovalRequest> requests;
  const ResultRows& rows = ResultStoreRows(ResultStore);
  for (ResultRows::Row* row = rows.TopLevel(0); row != nullptr; row = rows.Next(row)) {
    // A row whose file is being removed already is not asked for twice.
    if (!row->checked || RowsBeingDeleted.count(row->serial) != 0) continue;
    RowsBeingDeleted.emplace(row->serial, row);
    requests.push_back(RemovalRequest{row->serial, row->name, row->identity});
  }
  if (requests.empty()) return 0;
  if (Remover == nullptr) Remover = new FileRemover(WakeForOutcomes);
  Remover->Add(std::move(requests));
  return 0;
}

extern "C" int on_ClearListButton_clicked(GtkWidget*, gpointer) {
  ResultViewClear();
  return 0;
}
