#include "ResultActions.h"

#include <glib/gi18n.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "FileRemover.h"
#include "FreeAside.h"
#include "OutputPhrases.h"
#include "QuarantineWindow.h"
#include "RecordText.h"
#include "ResultView.h"
#include "RunRecorder.h"
#include "UserRecords.h"

namespace {
// The buttons that act on the results, and whether a run is on.
struct ActionButtons {
  GtkWidget* action_box = nullptr;
  GtkWidget* cure = nullptr;
  GtkWidget* clear_list = nullptr;
  bool run_on = false;
};
ActionButtons buttons;
}  // namespace

void ActionBoxInit(const GladeXML* xml) {
  GladeXML* glade = const_cast<GladeXML*>(xml);
  buttons.action_box = glade_xml_get_widget(glade, "ActionBox");
  buttons.cure = glade_xml_get_widget(glade, "CureButton");
}

void ActionBoxSensentive(bool sensitive) {
  if (buttons.action_box != nullptr) gtk_widget_set_sensitive(buttons.action_box, sensitive);
}

void CureButtonSensentive(bool sensitive) {
  if (buttons.cure != nullptr) gtk_widget_set_sensitive(buttons.cure, sensitive);
}

void ClearListButtonInit(const GladeXML* xml) {
  buttons.clear_list = glade_xml_get_widget(const_cast<GladeXML*>(xml), "ClearListButton");
}

void ClearListButtonSensentive(bool sensitive) {
  if (buttons.clear_list != nullptr) gtk_widget_set_sensitive(buttons.clear_list, sensitive);
}

void UpdateResultButtons() {
  // Select all and Clear need rows; the actions need a checked row, even after
  // "Select all"; Cure starts a run, so not while one is on.
  const bool rows = SelectionNumber != 0;
  SelectAllButtonSensentive(rows);
  ClearListButtonSensentive(rows);
  ActionBoxSensentive(SelectedNumber != 0);
  CureButtonSensentive(!buttons.run_on);
}

void ResultActionsRunOn(bool on) {
  buttons.run_on = on;
  UpdateResultButtons();
}

namespace {

// One slice of handing rows to the remover, or of applying its outcomes to the
// rows, ends after this long, so that the window is redrawn and answers between
// slices.
constexpr auto kSlice = std::chrono::milliseconds(15);
constexpr std::size_t kBatch = 256;

// What a row (or a member of its archive) reports as found, for the quarantine's
// record.
std::string ThreatOfRow(const ResultRows::Row& row) {
  for (const std::string* status : {&row.status, &row.former_find}) {
    std::string threat = kx::records::ThreatOfStatus(*status);
    if (!threat.empty()) return threat;
  }
  for (const auto& child : row.children) {
    std::string threat = ThreatOfRow(*child);
    if (!threat.empty()) return threat;
  }
  return std::string();
}

struct RowRef {
  const ResultRows* rows;  // the container that held the row at the click
  ResultRows::Row* row;
  std::uint64_t serial;    // tells the row from a later one at the same address
};

struct DeleteState {
  // Made on the first Delete and kept to the end of the program.
  FileRemover* remover = nullptr;
  // Rows checked at a click and not yet handed to the remover.
  std::deque<RowRef> pending;
  guint feed_idle = 0;
  // Where the files of this Delete go (empty: away) and the run they came from.
  std::string quarantine_dir;
  std::int64_t run_id = 0;
  // Rows a clear took out of the view while some of them were still pending.
  std::vector<std::unique_ptr<ResultRows>> cleared;
};
DeleteState deletion;

gboolean ApplyRemovals(gpointer);

void WakeForOutcomes() {
  // From the remover's thread: the outcomes are applied on the main loop.
  g_idle_add(ApplyRemovals, nullptr);
}

// The row of an outcome, if it is still in the view.
ResultRows::Row* ShownRow(std::uintptr_t row, std::uint64_t serial) {
  auto* pointer = reinterpret_cast<ResultRows::Row*>(row);
  if (ResultStore == nullptr || !ResultStoreRows(ResultStore).IsLive(pointer, serial)) return nullptr;
  return pointer;
}

void FreeClearedRows() {
  for (auto& rows : deletion.cleared) FreeAside([old = rows.release()] { delete old; });
  deletion.cleared.clear();
}

// Hands the rows taken at the click to the remover, a slice at a time: copying
// a hundred thousand names at once would stall the window by itself.
gboolean FeedRemover(gpointer) {
  const auto deadline = std::chrono::steady_clock::now() + kSlice;
  while (!deletion.pending.empty() && std::chrono::steady_clock::now() < deadline) {
    std::vector<RemovalRequest> requests;
    while (!deletion.pending.empty() && requests.size() < kBatch) {
      const RowRef ref = deletion.pending.front();
      deletion.pending.pop_front();
      if (!ref.rows->IsLive(ref.row, ref.serial)) continue;
      RemovalRequest request;
      request.row = reinterpret_cast<std::uintptr_t>(ref.row);
      request.serial = ref.serial;
      request.name = ref.row->name;
      request.identity = ref.row->identity;
      if (!deletion.quarantine_dir.empty()) {
        request.quarantine_dir = deletion.quarantine_dir;
        request.threat = ThreatOfRow(*ref.row);
        request.run_id = deletion.run_id;
      }
      requests.push_back(std::move(request));
    }
    deletion.remover->Add(std::move(requests));
  }
  if (!deletion.pending.empty()) return TRUE;
  deletion.feed_idle = 0;
  FreeClearedRows();
  return FALSE;
}

std::string Printf(const char* format, const char* value) {
  gchar* text = g_strdup_printf(format, value);
  std::string result = text;
  g_free(text);
  return result;
}

// What the row of a file that stays says about it.
std::string WhyNotRemoved(const RemovalOutcome& outcome) {
  if (!outcome.identity_known) return _("not deleted: the name led to no file when it was reported");
  if (outcome.result == RemoveResult::NotTheFile)
    return _("not deleted: the name leads to another file than the one checked");
  if (outcome.result == RemoveResult::Changed) return _("not deleted: the file changed since the check");
  if (!outcome.problem.empty()) return Printf(_("not deleted: %s"), outcome.problem.c_str());
  if (outcome.error == 0) return _("not deleted");
  return Printf(_("not deleted: %s"), std::strerror(outcome.error));
}

// The members of an archive that went into the quarantine are drawn again: they no
// longer stand out as detections.
void RedrawMembers(const ResultRows::Row& row) {
  GtkTreeModel* model = ResultStoreModel(ResultStore);
  for (const auto& child : row.children) {
    GtkTreeIter iter;
    ResultStoreIter(ResultStore, child.get(), &iter);
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    gtk_tree_model_row_changed(model, path, &iter);
    gtk_tree_path_free(path);
    RedrawMembers(*child);
  }
}

// Applies one outcome to its row, unless the row is gone (cleared); true when the
// row was removed.
bool ApplyRemoval(const RemovalOutcome& outcome) {
  ResultRows::Row* row = ShownRow(outcome.row, outcome.serial);
  if (row == nullptr) return false;
  row->deleting = false;
  const bool gone = outcome.identity_known &&
                    (outcome.result == RemoveResult::Removed || outcome.result == RemoveResult::Gone);
  if (!gone) {
    ResultStoreSetStatus(ResultStore, row, WhyNotRemoved(outcome));
    return false;
  }
  if (outcome.quarantined) {
    // The row stays, saying where the file went, with what was found in it beside;
    // the file can come back from the quarantine.
    if (row->former_find.empty() && kx::records::ThreatOfStatus(row->status) != "") row->former_find = row->status;
    ResultStoreSetStatus(ResultStore, row, std::string(PhraseText(OutputPhrase::Quarantined)));
    RedrawMembers(*row);
    if (row->checked) {
      if (SelectedNumber > 0) --SelectedNumber;
      ResultStoreSetChecked(ResultStore, row, false);
    }
    return true;
  }
  GtkTreeIter iter;
  ResultStoreIter(ResultStore, row, &iter);
  ResultRowRemove(&iter);
  return true;
}

gboolean ApplyRemovals(gpointer) {
  const auto deadline = std::chrono::steady_clock::now() + kSlice;
  bool removed_any = false;
  bool more = true;
  while (more && std::chrono::steady_clock::now() < deadline) {
    for (const RemovalOutcome& outcome : deletion.remover->Take(kBatch, &more)) removed_any |= ApplyRemoval(outcome);
  }
  if (removed_any) {
    SelectAllButtonSet(false);
    UpdateResultButtons();
  }
  // The Quarantine window, when open, shows what the Delete moved, once it is done.
  if (!more && deletion.remover->Idle() && !deletion.quarantine_dir.empty()) RefreshQuarantineWindow();
  // Without more, the next outcome adds a new idle of its own.
  return more ? TRUE : FALSE;
}

}  // namespace

bool ResultDeleteRunning() {
  return !deletion.pending.empty() || (deletion.remover != nullptr && !deletion.remover->Idle());
}

void ResultDeleteAfterClear(std::unique_ptr<ResultRows> old_rows) {
  deletion.cleared.push_back(std::move(old_rows));
  if (deletion.pending.empty()) FreeClearedRows();
}

void EndResultDeleteAtExit() {
  if (deletion.feed_idle != 0) g_source_remove(deletion.feed_idle);
  deletion.feed_idle = 0;
  deletion.pending.clear();
  if (deletion.remover != nullptr) deletion.remover->Stop();
}

extern "C" int on_ResultViewDeleteButton_clicked(GtkWidget*, gpointer) {
  if (ResultStore == nullptr) return 0;
  const ResultRows& rows = ResultStoreRows(ResultStore);
  const std::size_t before = deletion.pending.size();
  for (ResultRows::Row* row = rows.TopLevel(0); row != nullptr; row = rows.Next(row)) {
    // A row whose file is being removed already is not asked for twice.
    if (!row->checked || row->deleting) continue;
    row->deleting = true;
    deletion.pending.push_back(RowRef{&rows, row, row->serial});
  }
  if (deletion.pending.size() == before) return 0;
  // Deleting means moving into the quarantine while the setting asks for it.
  deletion.quarantine_dir = kx::records::QuarantineDirForDeletion();
  deletion.run_id = kx::records::LatestRunId();
  if (deletion.remover == nullptr) deletion.remover = new FileRemover(WakeForOutcomes);
  if (deletion.feed_idle == 0) deletion.feed_idle = g_idle_add(FeedRemover, nullptr);
  return 0;
}

extern "C" int on_ClearListButton_clicked(GtkWidget*, gpointer) {
  ResultViewClear();
  return 0;
}
