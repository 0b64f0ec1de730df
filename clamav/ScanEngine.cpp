#include "ScanEngine.h"

#include <clamav.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "EngineDigests.h"
#include "ObjectDirs.h"

namespace kx::engine {

namespace {

// One layer of the engine's descent into a file: the outer file, a member, or a
// layer of its own making (a decompressed stream, normalised text). Layers that
// are not shown as members of their own report into the nearest shown one.
struct Layer {
  ScanNode* node;    // where findings of this layer are reported
  int depth;         // nesting depth of `node` as shown
  int fd;            // the engine's descriptor of the layer, to match its end
  std::string type;  // the engine's name of the layer's format
  bool shown;        // the layer is `node` itself
};

struct ScanContext {
  const EngineSettings* settings = nullptr;
  ScanNode* root = nullptr;
  bool skip_plain_data = false;
  const std::atomic<bool>* stop = nullptr;
  bool stopped = false;  // a member was passed over because of a stop
  bool skipped = false;
  bool inspected = false;     // the engine looked at the object itself
  bool engine_error = false;  // the engine reported an error during the scan
  bool temp_error = false;    // ... about its temporary files
  // Scanned with its directory in memory: what its members may come to there, what
  // they came to, and whether that was outgrown. The engine's messages of such a scan
  // wait until it is known to count.
  std::uint64_t memory_budget = 0;
  std::uint64_t extracted = 0;
  bool outgrown = false;
  std::string held_messages;
  std::vector<Layer> layers;
};

// The scan running on this thread, for the engine's messages, which do not say
// which scan they belong to.
thread_local ScanContext* current_scan = nullptr;
// While a base is tried in an engine shared with other bases, the engine's messages
// are not shown: a base refused there is tried again alone, and that try speaks.
thread_local bool quiet_trial = false;

// The engine loads the bases of potentially unwanted programs (".ndu", ".hdu", ...)
// only when asked to. Every value of the settings for those findings (ActionAdware,
// ActionDialers, ActionJokes, ActionRiskware, ActionHacktools) reports them, so they
// are always asked for.
constexpr unsigned kLoadOptions = CL_DB_STDOPT | CL_DB_PUA;

// Bases up to this size are tried on their own before they go into the engine, as
// long as those tried stay within the budget: a second load of at most that much.
constexpr off_t kCheckAloneBytes = 1 << 20;
constexpr off_t kCheckAloneBudget = 4 << 20;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The line (from 1) of a base in text form where its text stops being UTF-8; 0 when
// it is UTF-8 throughout. libclamav passes signature names to code of its own that
// aborts the process on a name that is not UTF-8, when the signature matches: such a
// base is refused before it is loaded. Signed and packed databases (.cvd, .cld,
// .cud) and catalogues (.cat) are not text, and libclamav verifies them itself.
std::size_t FirstLineNotUtf8(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) return number;
  }
  return 0;
}

bool IsTextBase(const std::string& kind) { return kind != "cvd" && kind != "cld" && kind != "cud" && kind != "cat"; }

std::string Extension(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : name.substr(dot + 1);
}

// The engine does not look at objects this small at all.
constexpr std::size_t kEngineMinimumSize = 6;

bool IsPlainData(const char* type) {
  static const char* const plain[] = {"CL_TYPE_TEXT_ASCII", "CL_TYPE_TEXT_UTF8", "CL_TYPE_TEXT_UTF16LE",
                                      "CL_TYPE_TEXT_UTF16BE", "CL_TYPE_BINARY_DATA"};
  for (const char* name : plain)
    if (std::strcmp(type, name) == 0) return true;
  return false;
}

std::string LastComponent(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos || slash + 1 == name.size() ? name : name.substr(slash + 1);
}

cl_error_t OnFileInspection(int fd, const char* type, const char** /*ancestors*/, size_t parent_file_size,
                            const char* file_name, size_t file_size, const char* /*file_buffer*/,
                            uint32_t recursion_level, uint32_t layer_attributes, void* context) {
  auto* scan = static_cast<ScanContext*>(context);
  // After a stop each member that the engine opens is passed over, so the object at
  // hand ends soon: only what is being extracted or matched right now goes on. The
  // object itself is scanned on (the engine has read it whole by now, and a small
  // one is done in a moment); a large one is left behind when the run ends.
  if (recursion_level > 0 && scan->stop != nullptr && scan->stop->load(std::memory_order_relaxed)) {
    scan->stopped = true;
    return CL_BREAK;
  }
  if (recursion_level > 0 && scan->memory_budget > 0) {
    scan->extracted += file_size;
    if (scan->extracted > scan->memory_budget) {
      scan->outgrown = true;
      return CL_BREAK;
    }
  }
  const std::string type_name = type != nullptr ? type : "";
  if (recursion_level == 0 || scan->layers.empty()) {
    scan->inspected = true;
    scan->root->type = type_name;
    scan->layers.assign(1, Layer{scan->root, 0, fd, type_name, true});
    if (scan->skip_plain_data && type != nullptr && IsPlainData(type)) {
      scan->skipped = true;
      return CL_BREAK;
    }
    return CL_CLEAN;
  }
  if (scan->layers.size() > recursion_level) scan->layers.resize(recursion_level);
  const Layer parent = scan->layers.back();

  std::string member_name;
  if ((layer_attributes & LAYER_ATTRIBUTES_NORMALIZED) == 0) {
    if (file_name != nullptr && *file_name != '\0') {
      member_name = file_name;
    } else if (parent.shown && IsCompressedStream(parent.type)) {
      member_name = StreamContentName(parent.node->name);
    }
  }
  if (member_name.empty()) {
    scan->layers.push_back(Layer{parent.node, parent.depth, fd, type_name, false});
    return CL_CLEAN;
  }

  const int depth = parent.depth + 1;
  if (depth > scan->settings->max_archive_level) {
    parent.node->nesting_limit = true;
    scan->layers.push_back(Layer{parent.node, parent.depth, fd, type_name, false});
    return CL_BREAK;
  }
  auto member = std::make_unique<ScanNode>();
  member->path = parent.node->path + "/" + member_name;
  member->name = LastComponent(member_name);
  member->type = type_name;
  ScanNode* node = member.get();
  parent.node->members.push_back(std::move(member));
  scan->layers.push_back(Layer{node, depth, fd, type_name, true});

  const EngineSettings& settings = *scan->settings;
  // The engine cuts a member off at the size limit without saying so; a member
  // that ends right at the limit was most likely cut, and so not wholly scanned.
  const std::uint64_t cut_margin = std::min<std::uint64_t>(128 * 1024, settings.max_extract_bytes / 4);
  if (file_size + cut_margin >= settings.max_extract_bytes) node->size_limit = true;
  // A member that grew far beyond its container is not scanned any further.
  if (settings.max_compression_ratio > 0 && parent_file_size > 0 && file_size >= settings.compression_check_bytes &&
      file_size / parent_file_size > static_cast<size_t>(settings.max_compression_ratio)) {
    node->size_limit = true;
    return CL_BREAK;
  }
  return CL_CLEAN;
}

void OnVirusFound(int /*fd*/, const char* virname, void* context) {
  auto* scan = static_cast<ScanContext*>(context);
  ScanNode* node = scan->layers.empty() ? scan->root : scan->layers.back().node;
  const Finding finding = ClassifyDetection(virname != nullptr ? virname : "");
  switch (finding.kind) {
    case FindingKind::NestingLimit: node->nesting_limit = true; break;
    case FindingKind::SizeLimit: node->size_limit = true; break;
    case FindingKind::TimeLimit: node->time_limit = true; break;
    default: node->findings.push_back(finding); break;
  }
}

cl_error_t OnPostScan(int fd, int /*result*/, const char* /*virname*/, void* context) {
  auto* scan = static_cast<ScanContext*>(context);
  if (scan->layers.size() > 1 && scan->layers.back().fd == fd) scan->layers.pop_back();
  return CL_CLEAN;
}

void OnEngineMessage(enum cl_msg severity, const char* /*fullmsg*/, const char* msg, void* /*context*/) {
  if (severity != CL_MSG_ERROR || quiet_trial) return;
  if (current_scan != nullptr && current_scan->stopped) return;  // what a stop cut short is reported as such
  if (current_scan != nullptr) {
    current_scan->engine_error = true;
    if (std::strstr(msg, "emporary") != nullptr) current_scan->temp_error = true;
    const std::string line = "korvex: engine: " + current_scan->root->path + ": " + msg;
    if (current_scan->memory_budget > 0)
      current_scan->held_messages += line;
    else
      std::fputs(line.c_str(), stderr);
  } else {
    std::fprintf(stderr, "korvex: engine: %s", msg);
  }
}

}  // namespace

ScanEngine::~ScanEngine() {
  if (engine_ != nullptr) cl_engine_free(engine_);
}

std::string ScanEngine::Version() { return cl_retver(); }

bool ScanEngine::Init(const EngineSettings& settings, const std::string& work_dir, std::string* error) {
  settings_ = &settings;
  work_dir_ = work_dir;
  cl_set_clcb_msg(OnEngineMessage);
  cl_error_t status = cl_init(CL_INIT_DEFAULT);
  FetchEngineDigests();
  if (status == CL_SUCCESS) status = static_cast<cl_error_t>(NewEngine());
  if (status != CL_SUCCESS) {
    *error = std::string("cannot start the engine: ") + cl_strerror(status);
    return false;
  }
  ApplySettings(settings, work_dir);
  return true;
}

void ScanEngine::Adopt(const EngineSettings& settings, const std::string& work_dir) {
  ApplySettings(settings, work_dir);
}

// What the settings of a run make of the engine: all of it can change after the
// engine is compiled, so one loaded engine serves runs with different limits.
void ScanEngine::ApplySettings(const EngineSettings& settings, const std::string& work_dir) {
  settings_ = &settings;
  work_dir_ = work_dir;
  cl_engine_set_str(engine_, CL_ENGINE_TMPDIR, work_dir.c_str());
  // A member larger than this is cut there and its beginning scanned; the members of
  // one object together may take in the budget, well above it: the engine stops
  // listing an archive at the first member that no longer fits.
  cl_engine_set_num(engine_, CL_ENGINE_MAX_FILESIZE, static_cast<long long>(settings.max_extract_bytes));
  cl_engine_set_num(engine_, CL_ENGINE_MAX_SCANSIZE, static_cast<long long>(settings.scan_budget_bytes));
  // Members are counted by the shown nesting depth; the engine also counts layers
  // of its own (a decompressed stream, normalised text), so it gets room for them.
  cl_engine_set_num(engine_, CL_ENGINE_MAX_RECURSION, std::max(17, 2 * settings.max_archive_level + 4));

  // Every member is listed and every detection in it found, not only the first.
  general_ = CL_SCAN_GENERAL_ALLMATCHES | CL_SCAN_GENERAL_HEURISTIC_PRECEDENCE;
  if (settings.heuristics) general_ |= CL_SCAN_GENERAL_HEURISTICS;
  parse_ = ~0u;
  if (!settings.check_archives) parse_ &= ~static_cast<unsigned>(CL_SCAN_PARSE_ARCHIVE);
  if (!settings.check_email) parse_ &= ~static_cast<unsigned>(CL_SCAN_PARSE_MAIL);
  // Exceeded limits are reported where they happen, as the limit phrases.
  heuristic_ = CL_SCAN_HEURISTIC_EXCEEDS_MAX;
}

int ScanEngine::NewEngine() {
  if (engine_ != nullptr) cl_engine_free(engine_);
  engine_ = cl_engine_new();
  if (engine_ == nullptr) return CL_EMEM;
  SetUpEngine();
  return CL_SUCCESS;
}

void ScanEngine::SetUpEngine() {
  const EngineSettings& settings = *settings_;
  cl_engine_set_str(engine_, CL_ENGINE_TMPDIR, work_dir_.c_str());
  // Without the cache a second scan of an unchanged archive lists its members again.
  cl_engine_set_num(engine_, CL_ENGINE_DISABLE_CACHE, 1);
  // A member larger than this is cut there and its beginning scanned; the members of
  // one object together may take in the budget, well above it: the engine stops
  // listing an archive at the first member that no longer fits.
  cl_engine_set_num(engine_, CL_ENGINE_MAX_FILESIZE, static_cast<long long>(settings.max_extract_bytes));
  cl_engine_set_num(engine_, CL_ENGINE_MAX_SCANSIZE, static_cast<long long>(settings.scan_budget_bytes));
  // Members are counted by the shown nesting depth; the engine also counts layers
  // of its own (a decompressed stream, normalised text), so it gets room for them.
  cl_engine_set_num(engine_, CL_ENGINE_MAX_RECURSION, std::max(17, 2 * settings.max_archive_level + 4));
}

unsigned ScanEngine::LoadBases(const BasePlan& plan, std::vector<std::string>* problems) {
  struct Loadable {
    const BaseFile* base;
    std::string load_path;
  };
  std::vector<Loadable> loadable;
  for (const BaseFile& base : plan.bases) {
    std::string load_path = base.path;
    if (!base.load_name.empty()) {
      // A directory per base keeps the base's own name, which the engine reads.
      const std::string dir = work_dir_ + "/base" + std::to_string(base_counter_++);
      load_path = dir + "/" + base.load_name;
      if (mkdir(dir.c_str(), 0700) != 0 || symlink(base.path.c_str(), load_path.c_str()) != 0) {
        problems->push_back(base.path + ": " + std::strerror(errno));
        continue;
      }
    }
    loadable.push_back({&base, load_path});
  }
  // Small bases, the kind that users write or add by hand, are first loaded into an
  // engine that is thrown away (up to a few megabytes of them): one refused there
  // never reaches the engine that scans, and costs no second load of the large ones
  // below. That engine is made anew after each refusal, so that each base is tried
  // as if on its own. Signed
  // vendor databases (.cvd) are verified whole before the engine reads any of them,
  // and a catalogue (.cat) loads only after the certificate rules that trust it:
  // both are left to the engine that scans.
  std::vector<Loadable> checked;
  cl_engine* trial = nullptr;
  off_t budget = kCheckAloneBudget;
  // Whether every base that can be used went through the trial engine as it stands
  // (in order, without a refusal that made it anew): that engine is then the one
  // that scans, as the load below would make it again.
  bool all_in_trial = true;
  unsigned trial_signatures = 0;
  for (Loadable& item : loadable) {
    struct stat info {};
    const std::string kind = Lower(Extension(item.load_path));
    if (IsTextBase(kind) && stat(item.load_path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (const std::size_t line = FirstLineNotUtf8(item.load_path); line != 0) {
        problems->push_back(item.base->path + ": line " + std::to_string(line) + " is not UTF-8 text");
        continue;
      }
    }
    if (stat(item.load_path.c_str(), &info) == 0 && info.st_size <= kCheckAloneBytes && info.st_size <= budget &&
        kind != "cvd" && kind != "cat") {
      budget -= info.st_size;
      if (trial == nullptr) trial = cl_engine_new();
      if (trial == nullptr) all_in_trial = false;
      unsigned loaded = 0;
      quiet_trial = true;
      const bool taken = trial == nullptr || cl_load(item.load_path.c_str(), trial, &loaded, kLoadOptions) == CL_SUCCESS;
      quiet_trial = false;
      trial_signatures += loaded;
      if (!taken) {
        all_in_trial = false;
        cl_engine_free(trial);
        trial = nullptr;
        // Tried again on a fresh engine: the refusal may be of what an earlier one
        // left there.
        cl_engine* alone = cl_engine_new();
        const cl_error_t status =
            alone != nullptr ? cl_load(item.load_path.c_str(), alone, &loaded, kLoadOptions) : CL_EMEM;
        if (alone != nullptr) cl_engine_free(alone);
        if (status != CL_SUCCESS) {
          problems->push_back(item.base->path + ": " + cl_strerror(status));
          continue;
        }
      }
    } else {
      all_in_trial = false;
    }
    checked.push_back(std::move(item));
  }
  if (trial != nullptr && all_in_trial && !checked.empty()) {
    cl_engine_free(engine_);
    engine_ = trial;
    SetUpEngine();
    return trial_signatures;
  }
  if (trial != nullptr) cl_engine_free(trial);
  loadable = std::move(checked);
  // A base that the engine refuses may have left part of itself in the engine: a
  // logical signature whose first parts went into the matcher before a later part
  // was found malformed is matched against a signature that was never completed,
  // and crashes the scan that reaches it. So the engine is not used after any
  // refusal: it is made anew from the bases that loaded. That costs nothing while
  // every base loads, and one more load of the good ones when a large one (or one
  // that loads on its own but not beside the others) does not. Each round refuses
  // at least one base more, so this ends.
  for (;;) {
    unsigned signatures = 0;
    std::vector<Loadable> loaded_bases;
    for (const Loadable& item : loadable) {
      unsigned loaded = 0;
      const cl_error_t status = cl_load(item.load_path.c_str(), engine_, &loaded, kLoadOptions);
      if (status != CL_SUCCESS) {
        problems->push_back(item.base->path + ": " + cl_strerror(status));
        continue;
      }
      signatures += loaded;
      loaded_bases.push_back(item);
    }
    if (loaded_bases.size() == loadable.size()) return signatures;
    loadable = std::move(loaded_bases);
    const int status = NewEngine();
    if (status != CL_SUCCESS) {
      problems->push_back(std::string("the engine could not be made anew without the refused bases: ") +
                          cl_strerror(static_cast<cl_error_t>(status)));
      return 0;
    }
  }
}

bool ScanEngine::Compile(std::string* error) {
  if (engine_ == nullptr) {
    *error = "cannot prepare the virus bases: there is no engine";
    return false;
  }
  const cl_error_t status = cl_engine_compile(engine_);
  if (status != CL_SUCCESS) {
    *error = std::string("cannot prepare the virus bases: ") + cl_strerror(status);
    return false;
  }
  cl_engine_set_clcb_file_inspection(engine_, OnFileInspection);
  cl_engine_set_clcb_virus_found(engine_, OnVirusFound);
  cl_engine_set_clcb_post_scan(engine_, OnPostScan);
  return true;
}

void ScanEngine::UseMemoryDir(const std::string& dir) {
  memory_dir_ = dir;
  in_memory_ = false;
  cl_engine_set_str(engine_, CL_ENGINE_TMPDIR, work_dir_.c_str());
}

void ScanEngine::EnterDir(bool in_memory) const {
  std::unique_lock<std::mutex> lock(dir_mutex_);
  ++dir_waiting_[in_memory];
  dir_free_.wait(lock, [&] { return dir_users_ == 0 || (in_memory_ == in_memory && dir_waiting_[!in_memory] == 0); });
  --dir_waiting_[in_memory];
  if (in_memory_ != in_memory) {
    // No scan runs now: the engine's string is freed and made anew.
    cl_engine_set_str(engine_, CL_ENGINE_TMPDIR, (in_memory ? memory_dir_ : work_dir_).c_str());
    in_memory_ = in_memory;
  }
  ++dir_users_;
}

void ScanEngine::LeaveDir() const {
  std::lock_guard<std::mutex> lock(dir_mutex_);
  if (--dir_users_ == 0) dir_free_.notify_all();
}

ScanEngine::Status ScanEngine::Scan(const Request& request, ScanNode* root) const {
  if (memory_dir_.empty()) return ScanOnce(request, root, false);
  if (request.data != nullptr && request.size <= kMemoryBudget) {
    bool outgrown = false;
    EnterDir(true);
    const Status status = ScanOnce(request, root, false, true, &outgrown);
    LeaveDir();
    if (!outgrown) return status;
    ScanNode fresh;
    fresh.path = root->path;
    fresh.name = root->name;
    *root = std::move(fresh);
  }
  EnterDir(false);
  const Status status = ScanOnce(request, root, false);
  LeaveDir();
  return status;
}

bool ScanEngine::RestoreWorkDir() const {
  struct stat info {};
  if (lstat(work_dir_.c_str(), &info) != 0 && mkdir(work_dir_.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // The threads' directories in it went with it.
  ForgetObjectDirs();
  // Only a directory of our own is used again, never one that someone else put there.
  return lstat(work_dir_.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 0077) == 0;
}

ScanEngine::Status ScanEngine::ScanOnce(const Request& request, ScanNode* root, bool retried, bool in_memory,
                                        bool* outgrown) const {
  ScanContext context;
  if (in_memory) context.memory_budget = kMemoryBudget;
  context.settings = settings_;
  context.root = root;
  context.skip_plain_data = request.skip_plain_data;
  context.stop = request.stop;
  cl_scan_options options{};
  options.general = general_;
  options.parse = parse_;
  options.heuristic = heuristic_;
  const char* virname = nullptr;
  unsigned long scanned = 0;
  cl_error_t status = CL_EMEM;
  current_scan = &context;
  if (request.data == nullptr) {
    status = cl_scandesc_callback(request.fd, request.path.c_str(), &virname, &scanned, engine_, &options, &context);
  } else if (cl_fmap_t* map = cl_fmap_open_memory(request.data, request.size)) {
    status = cl_scanmap_callback(map, request.path.c_str(), &virname, &scanned, engine_, &options, &context);
    cl_fmap_close(map);
  }
  current_scan = nullptr;
  Status result;
  // Too much for memory, or no room left there: the caller scans it again on the disk.
  if (in_memory && !context.stopped && (context.outgrown || context.temp_error)) {
    *outgrown = true;
    return result;
  }
  if (!context.held_messages.empty()) std::fputs(context.held_messages.c_str(), stderr);
  if (context.stopped) {
    result.stopped = true;
    root->has_error = true;
    root->error = Phrase::Aborted;
    return result;
  }
  if (context.temp_error && !retried && RestoreWorkDir()) {
    // Someone removed the temporary directory (a cleaner of old temporary files):
    // with it back, the object is scanned again from the start.
    ScanNode fresh;
    fresh.path = root->path;
    fresh.name = root->name;
    *root = std::move(fresh);
    if (request.data == nullptr) lseek(request.fd, 0, SEEK_SET);
    return ScanOnce(request, root, true);
  }
  result.skipped = context.skipped;
  // The engine answers "clean" for an object it could not even start on (when it
  // cannot make its temporary directory, for one): that must not pass for Ok.
  if ((status == CL_CLEAN || status == CL_VIRUS) && (context.engine_error || !context.inspected)) {
    struct stat info {};
    const std::size_t object_size = request.data != nullptr
                                        ? request.size
                                        : (fstat(request.fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0);
    const bool limited = root->size_limit || root->nesting_limit || root->time_limit;
    if (context.engine_error || (object_size >= kEngineMinimumSize && !limited)) {
      root->error = Phrase::Aborted;
      root->has_error = true;
    }
    return result;
  }
  switch (status) {
    case CL_CLEAN:
    case CL_VIRUS:
    case CL_BREAK: return result;
    case CL_EMAXREC: root->nesting_limit = true; return result;
    case CL_EMAXSIZE:
    case CL_EMAXFILES: root->size_limit = true; return result;
    case CL_ETIMEOUT: root->time_limit = true; return result;
    case CL_EMEM: root->error = Phrase::NoMemory; break;
    case CL_EREAD:
    case CL_ESEEK:
    case CL_EMAP:
    case CL_ESTAT:
    case CL_EOPEN: root->error = Phrase::ReadError; break;
    default:
      root->error = Phrase::Aborted;
      break;
  }
  root->has_error = true;
  return result;
}

}  // namespace kx::engine
