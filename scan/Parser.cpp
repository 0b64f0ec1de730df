#include "Parser.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ConfHolder.h"
#include "MainWindow.h"
#include "Progress.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "ScanRun.h"
#include "ScannerOutput.h"
#include "SystemPaths.h"

namespace {

LineAssembler line_assembler;
// The archives enclosing the current object, outermost first.
std::vector<TreeItem> ancestor_chain;
// Index of the last chain entry that has a row in the result tree; -1 for none.
int shown_index = -1;
std::string last_top_level_object;
// Echo lines of one chunk, written together.
std::string echo_buffer;
// Paths of the new top-level objects of one chunk, whose sizes are counted together.
std::vector<std::string> reported_paths;

// What the progress bar and status bar should show at the next frame.
enum class ProgressShow { Nothing, Pulse, Fraction };
ProgressShow progress_show = ProgressShow::Nothing;
double progress_fraction = 0.0;
bool status_text_dirty = false;
std::string status_text;
guint display_timer = 0;
bool watching_row_deletions = false;

constexpr guint kFrameMilliseconds = 16;

std::string ValidUtf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result = valid;
  g_free(valid);
  return result;
}

gboolean FlushDisplayOnFrame(gpointer) {
  display_timer = 0;
  ParserFlushDisplay();
  return FALSE;
}

void ScheduleDisplay() {
  if (display_timer == 0) display_timer = g_timeout_add(kFrameMilliseconds, FlushDisplayOnFrame, nullptr);
}

// A row that goes away may be one of the chain's rows: the next infected member
// then gets its ancestors added afresh instead of a parent that no longer exists.
void ForgetShownRows(GtkTreeModel*, GtkTreePath*, gpointer) { shown_index = -1; }

void WatchRowDeletions() {
  if (watching_row_deletions || ResultStore == nullptr) return;
  g_signal_connect(ResultStore, "row-deleted", G_CALLBACK(ForgetShownRows), nullptr);
  watching_row_deletions = true;
}

void StoreVersion(const ScannerLine& line) {
  ConfHolder& conf = getMainConf();
  const std::string value(line.value);
  if (line.type.Has(TOTAL_VIRUS_RECORDS)) {
    const std::int32_t records = std::atoi(value.c_str());
    conf._SetValue("TotalVirusRecord", &records, ConfHolder::Int);
  } else if (line.type.Has(ENGINE_VERSION)) {
    conf._SetValue("EngineVersion", &value, ConfHolder::QuotedString);
  } else if (line.type.Has(SHELL_VERSION)) {
    conf._SetValue("ShellVersion", &value, ConfHolder::QuotedString);
  }
}

// Queues a new top-level object for counting its size into the done bytes.
void CountTopLevelObject(std::string_view object) {
  if (object == last_top_level_object) return;
  last_top_level_object.assign(object);
  std::string path;
  if (object.empty() || object[0] != '/') path = kx::WinDir;
  path.append(object);
  // A line of a phrase without the dash separator leaves a blank after the name.
  TrimTrailingNonGraphic(path);
  reported_paths.push_back(std::move(path));
}

void AddResultRows(const std::string& object, const std::string& status) {
  GtkTreeIter row;
  if (ancestor_chain.empty()) {
    AddItem(ResultStore, &row, nullptr, object, status, false);
    return;
  }
  // The enclosing archives that have no row yet get theirs first, outermost first.
  if (shown_index < 0) {
    TreeItem& outermost = ancestor_chain.front();
    AddItem(ResultStore, &outermost.iter, nullptr, outermost.object, ValidUtf8(outermost.status), false);
    shown_index = 0;
  }
  const int last = static_cast<int>(ancestor_chain.size()) - 1;
  while (shown_index < last) {
    TreeItem& parent = ancestor_chain[shown_index];
    TreeItem& child = ancestor_chain[shown_index + 1];
    AddItem(ResultStore, &child.iter, &parent.iter, child.object, ValidUtf8(child.status), true);
    ++shown_index;
  }
  row = GtkTreeIter{};
  AddItem(ResultStore, &row, &ancestor_chain.back().iter, object, status, true);
  // The user sees the infected member without opening its archives by hand.
  GtkTreeView* view = GetResultTreeView();
  if (view != nullptr && ResultStoreRow(ResultStore, &row) != nullptr) {
    GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(ResultStore), &row);
    gtk_tree_view_expand_to_path(view, path);
    gtk_tree_path_free(path);
  }
}

void ProcessLine(std::string_view text) {
  if (Fraction()) {
    progress_show = ProgressShow::Fraction;
    progress_fraction = Progress();
  } else {
    progress_show = ProgressShow::Pulse;
  }
  ScheduleDisplay();

  ScannerLine line = ClassifyScannerLine(text);
  if (line.kind == ScannerLine::Ignored) return;
  if (line.kind == ScannerLine::Version) {
    StoreVersion(line);
    return;
  }

  echo_buffer.append(line.object).append(" : ").append(line.status).push_back('\n');

  std::string_view object = line.object;
  const int depth = line.depth;
  if (depth == 0) CountTopLevelObject(object);

  while (static_cast<int>(ancestor_chain.size()) > depth) {
    if (shown_index == static_cast<int>(ancestor_chain.size()) - 1) --shown_index;
    ancestor_chain.pop_back();
  }

  object.remove_prefix(static_cast<std::size_t>(depth));

  // Only the last object of a chunk reaches the screen: keep its text, nothing more.
  const std::string_view win = kx::WinDir;
  status_text.assign(1, '\t');
  status_text.append(object.substr(0, win.size()) == win ? object.substr(win.size()) : object);
  status_text_dirty = true;

  TrimTrailingSpace(object);

  const bool status_update = NeedsStatusUpdate(line.type);
  const bool cure_archive = !status_update && Cureing && line.type.Has(SKIP_FILE) && line.type.Has(ARCHIVE);
  const bool archive = line.type.Has(ARCHIVE);
  const bool row = !archive && NeedsResultRow(line.type);
  if (!status_update && !cure_archive && !archive && !row) return;  // the common "Ok" line ends here

  const std::string name(object);
  const std::string status = ValidUtf8(line.status);
  if (status_update) ChangeResult(name, status);
  if (cure_archive) ChangeResult(name, status + " : incurable");  // every archive of a cure is incurable

  if (archive) {
    if (ancestor_chain.empty()) shown_index = -1;
    ancestor_chain.emplace_back(name, std::string(line.status));
  } else if (row) {
    AddResultRows(name, status);
  }
}

}  // namespace

int ParserWrite(const char* data, int size) {
  if (data == nullptr || size <= 0) return 0;
  WatchRowDeletions();
  line_assembler.Write(data, static_cast<std::size_t>(size), ProcessLine);
  if (!reported_paths.empty()) {
    CountReportedSizes(std::move(reported_paths));
    reported_paths.clear();
  }
  if (!echo_buffer.empty()) {
    std::fwrite(echo_buffer.data(), 1, echo_buffer.size(), stdout);
    std::fflush(stdout);
    echo_buffer.clear();
  }
  return 0;
}

void SetStatusBarText(const std::string& text) {
  if (sb_label == nullptr) return;
  gtk_statusbar_remove_all(GTK_STATUSBAR(sb_label), 0);
  gchar* shown = g_filename_display_name(text.c_str());
  gtk_statusbar_push(GTK_STATUSBAR(sb_label), 0, shown);
  g_free(shown);
}

void ParserFlushDisplay() {
  if (display_timer != 0) {
    g_source_remove(display_timer);
    display_timer = 0;
  }
  if (ProgressBar != nullptr) {
    if (progress_show == ProgressShow::Pulse)
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(ProgressBar));
    else if (progress_show == ProgressShow::Fraction)
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(ProgressBar), progress_fraction);
  }
  progress_show = ProgressShow::Nothing;
  if (status_text_dirty) {
    SetStatusBarText(status_text);
    status_text_dirty = false;
  }
}
