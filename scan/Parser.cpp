#include "Parser.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ConfHolder.h"
#include "EchoWriter.h"
#include "Progress.h"
#include "ResultActions.h"
#include "ResultView.h"
#include "ScanRun.h"
#include "FileNames.h"
#include "OutputText.h"
#include "ScannerOutput.h"
#include "StatusBar.h"
#include "SystemPaths.h"

namespace {

// What the parser keeps between chunks and lines.
struct ParserState {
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
  bool watching_row_deletions = false;
  RunTally tally;
};
ParserState parser;

// What the progress bar and status bar should show at the next frame.
enum class ProgressShow { Nothing, Pulse, Fraction };
struct DisplayState {
  ProgressShow progress_show = ProgressShow::Nothing;
  double progress_fraction = 0.0;
  bool status_text_dirty = false;
  std::string status_text;
  guint timer = 0;
};
DisplayState display;

constexpr guint kFrameMilliseconds = 16;
// A row or the status bar shows at most this many bytes of a name or status; the
// echo keeps the whole line. One text of megabytes would take the toolkit seconds
// to lay out, and no name this long can be opened, so a cut name names no file.
constexpr std::size_t kShownTextBytes = 4096;

std::string ValidUtf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result = valid;
  g_free(valid);
  return result;
}

// At most kShownTextBytes of the text, cut at a character's start, marked with an
// ellipsis when cut; valid UTF-8.
std::string ShownText(std::string_view text) {
  if (text.size() <= kShownTextBytes) return ValidUtf8(text);
  std::size_t cut = kShownTextBytes;
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
  return ValidUtf8(text.substr(0, cut)) + "\u2026";
}

gboolean FlushDisplayOnFrame(gpointer) {
  display.timer = 0;
  ParserFlushDisplay();
  return FALSE;
}

void ScheduleDisplay() {
  if (display.timer == 0) display.timer = g_timeout_add(kFrameMilliseconds, FlushDisplayOnFrame, nullptr);
}

// A row that goes away may be one of the chain's rows: the next infected member
// then gets its ancestors from the first one gone on added afresh instead of a
// parent that no longer exists. Another row's going changes nothing: re-adding the
// archive's row would merge it into the existing one, and every later member of
// the archive would be dropped.
void ForgetShownRows(GtkTreeModel*, GtkTreePath*, gpointer) {
  for (int i = 0; i <= parser.shown_index; ++i) {
    if (ResultStoreRow(ResultStore, &parser.ancestor_chain[static_cast<std::size_t>(i)].iter) == nullptr) {
      parser.shown_index = i - 1;
      return;
    }
  }
}

void WatchRowDeletions() {
  if (parser.watching_row_deletions || ResultStore == nullptr) return;
  g_signal_connect(ResultStore, "row-deleted", G_CALLBACK(ForgetShownRows), nullptr);
  parser.watching_row_deletions = true;
}

void StoreVersion(const ScannerLine& line) {
  ConfHolder& conf = getMainConf();
  const std::string value(line.value);
  if (line.type.Has(TOTAL_VIRUS_RECORDS)) {
    conf.SetInt("TotalVirusRecord", std::atoi(value.c_str()));
  } else if (line.type.Has(ENGINE_VERSION)) {
    conf.SetValueS("EngineVersion", value);
  } else if (line.type.Has(SHELL_VERSION)) {
    conf.SetValueS("ShellVersion", value);
  }
}

// Queues a new top-level object for counting its size into the done bytes.
void CountTopLevelObject(std::string_view object) {
  if (object == parser.last_top_level_object) return;
  parser.last_top_level_object.assign(object);
  std::string path;
  if (object.empty() || object[0] != '/') path = kx::WinDir;
  path.append(object);
  parser.reported_paths.push_back(std::move(path));
}

void AddResultRows(const std::string& object, const std::string& status) {
  if (Cureing) return;  // a cure rewrites the statuses of the rows it was given and adds none
  // A clear of the view takes every row at once, with no signal per row.
  ForgetShownRows(nullptr, nullptr, nullptr);
  GtkTreeIter row;
  if (parser.ancestor_chain.empty()) {
    AddItem(ResultStore, &row, nullptr, object, status, false);
    return;
  }
  // The enclosing archives that have no row yet get theirs first, outermost first.
  if (parser.shown_index < 0) {
    TreeItem& outermost = parser.ancestor_chain.front();
    AddItem(ResultStore, &outermost.iter, nullptr, outermost.object, ShownText(outermost.status), false);
    parser.shown_index = 0;
  }
  const int last = static_cast<int>(parser.ancestor_chain.size()) - 1;
  while (parser.shown_index < last) {
    TreeItem& parent = parser.ancestor_chain[parser.shown_index];
    TreeItem& child = parser.ancestor_chain[parser.shown_index + 1];
    AddItem(ResultStore, &child.iter, &parent.iter, child.object, ShownText(child.status), true);
    ++parser.shown_index;
  }
  row = GtkTreeIter{};
  AddItem(ResultStore, &row, &parser.ancestor_chain.back().iter, object, status, true);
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
    display.progress_show = ProgressShow::Fraction;
    display.progress_fraction = Progress();
  } else {
    display.progress_show = ProgressShow::Pulse;
  }
  ScheduleDisplay();

  ScannerLine line = ClassifyScannerLine(text);
  if (line.kind == ScannerLine::Ignored) return;
  if (line.kind == ScannerLine::Version) {
    StoreVersion(line);
    return;
  }

  parser.echo_buffer.append(line.object).append(" : ").append(line.status).push_back('\n');

  const int depth = line.depth;
  const std::string_view written = line.object.substr(static_cast<std::size_t>(depth));
  // Blanks at the end of the written name are never part of it (a name's own are
  // escaped); the escapes are decoded, so the name is the scanned file's.
  std::string_view object = written;
  TrimTrailingSpace(object);
  std::string decoded;
  if (HasOutputEscapes(object)) {
    decoded = DecodeOutputText(object);
    object = decoded;
  }
  if (depth == 0) CountTopLevelObject(object);
  parser.tally.Count(line.type, depth, object);

  while (static_cast<int>(parser.ancestor_chain.size()) > depth) {
    if (parser.shown_index == static_cast<int>(parser.ancestor_chain.size()) - 1) --parser.shown_index;
    parser.ancestor_chain.pop_back();
  }

  // Only the last object of a chunk reaches the screen: keep its text, nothing more.
  // It is shown as written, escapes and all, which keeps control characters out.
  const std::string_view win = kx::WinDir;
  display.status_text.assign(1, '\t');
  const std::string_view shown = written.substr(0, win.size()) == win ? written.substr(win.size()) : written;
  display.status_text.append(shown.substr(0, kShownTextBytes));
  display.status_text_dirty = true;

  const bool status_update = NeedsStatusUpdate(line.type);
  const bool cure_archive = !status_update && Cureing && line.type.Has(SKIP_FILE) && line.type.Has(ARCHIVE);
  const bool archive = line.type.Has(ARCHIVE);
  const bool row = !archive && NeedsResultRow(line.type);
  if (!status_update && !cure_archive && !archive && !row) return;  // the common "Ok" line ends here

  // No file has a name that long: such a name is only shown, cut.
  const std::string name = object.size() > kShownTextBytes ? ShownText(object) : std::string(object);
  const std::string status =
      HasOutputEscapes(line.status) ? ShownText(DecodeOutputText(line.status)) : ShownText(line.status);
  if (status_update) ChangeResult(name, status);
  if (cure_archive) ChangeResult(name, status + " : incurable");  // every archive of a cure is incurable

  if (archive) {
    if (parser.ancestor_chain.empty()) parser.shown_index = -1;
    parser.ancestor_chain.emplace_back(name, status);
  } else if (row) {
    AddResultRows(name, status);
  }
}

}  // namespace

void ParserReset() {
  parser.line_assembler.Reset();
  parser.ancestor_chain.clear();
  parser.shown_index = -1;
  parser.last_top_level_object.clear();
}

RunTally& CurrentRunTally() { return parser.tally; }

int ParserWrite(const char* data, int size) {
  if (data == nullptr || size <= 0) return 0;
  WatchRowDeletions();
  parser.line_assembler.Write(data, static_cast<std::size_t>(size), ProcessLine);
  if (!parser.reported_paths.empty()) {
    CountReportedSizes(std::move(parser.reported_paths));
    parser.reported_paths.clear();
  }
  if (!parser.echo_buffer.empty()) {
    StandardOutputEcho().Write(parser.echo_buffer);
    parser.echo_buffer.clear();
  }
  return 0;
}

void ParserFlushDisplay() {
  if (display.timer != 0) {
    g_source_remove(display.timer);
    display.timer = 0;
  }
  if (ProgressBar != nullptr) {
    if (display.progress_show == ProgressShow::Pulse)
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(ProgressBar));
    else if (display.progress_show == ProgressShow::Fraction)
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(ProgressBar), display.progress_fraction);
  }
  display.progress_show = ProgressShow::Nothing;
  if (display.status_text_dirty) {
    SetStatusBarText(display.status_text);
    display.status_text_dirty = false;
  }
}
