#include "DownloadBounds.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kx::updater {

namespace {

// The state of the bounds: set once by ApplyDownloadBounds, read by every transfer.
struct BoundsState {
  DownloadBounds bounds;
  std::string temp_dir;
  TransferFailure failure;  // the gravest since ForgetTransfers
};

BoundsState& State() {
  static BoundsState state;
  return state;
}

volatile sig_atomic_t file_size_limit_hit = 0;

void OnFileSizeLimit(int) { file_size_limit_hit = 1; }

// Less room than this left to the user counts as a full disk.
constexpr std::uint64_t kFullBelowBytes = 1u << 20;

// The failure a database's line names: the first bound or full disk met, else what
// libcurl said about the last transfer that failed.
void Note(TransferFailure::Kind kind, std::string library_reason) {
  TransferFailure& failure = State().failure;
  const bool bound_known = failure.kind != TransferFailure::Kind::None && failure.kind != TransferFailure::Kind::Other;
  if (bound_known) return;
  failure.kind = kind;
  failure.library_reason = std::move(library_reason);
}

bool IsWebAddress(const char* url) {
  return url != nullptr && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0);
}

// Stops a body that comes without a length (or with a false one) at the bound.
int OnProgress(void* bytes_seen, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  *static_cast<curl_off_t*>(bytes_seen) = received;
  return static_cast<std::uint64_t>(received) > State().bounds.max_bytes ? 1 : 0;
}

}  // namespace

bool ApplyDownloadBounds(const DownloadBounds& bounds, const std::string& temp_dir) {
  State().bounds = bounds;
  State().temp_dir = temp_dir;
  struct sigaction noted {};
  noted.sa_handler = OnFileSizeLimit;
  noted.sa_flags = SA_RESTART;
  sigemptyset(&noted.sa_mask);
  sigaction(SIGXFSZ, &noted, nullptr);
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  const rlim_t wanted = static_cast<rlim_t>(bounds.max_bytes);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return true;  // already tighter
  limit.rlim_cur = wanted;
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

const DownloadBounds& CurrentDownloadBounds() { return State().bounds; }

void ForgetTransfers() {
  State().failure = TransferFailure();
  file_size_limit_hit = 0;
}

TransferFailure LastTransferFailure() { return State().failure; }

void NoteFailure(TransferFailure::Kind kind, const std::string& library_reason) { Note(kind, library_reason); }

bool FileSystemFull(const std::string& path) {
  struct statvfs room {};
  if (statvfs(path.c_str(), &room) != 0) return false;
  const std::uint64_t blocks = geteuid() == 0 ? room.f_bfree : room.f_bavail;
  return blocks * room.f_frsize < kFullBelowBytes;
}

std::string SizeText(std::uint64_t bytes) {
  static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (unit + 1 < sizeof units / sizeof *units && bytes >= 1024 && bytes % 1024 == 0) {
    bytes /= 1024;
    ++unit;
  }
  return std::to_string(bytes) + " " + units[unit];
}

std::string BoundReason(const TransferFailure& failure, const DownloadBounds& bounds) {
  switch (failure.kind) {
    case TransferFailure::Kind::TooLarge: return "the server sent more than " + SizeText(bounds.max_bytes);
    case TransferFailure::Kind::TooLong:
      return "the download took longer than " + std::to_string(bounds.seconds) + " s";
    case TransferFailure::Kind::DiskFull: return "the disk is full";
    case TransferFailure::Kind::SchemeNotAllowed: return "redirected to a scheme that is not allowed";
    case TransferFailure::Kind::TooManyRedirects: return "redirected too often";
    case TransferFailure::Kind::None:
    case TransferFailure::Kind::Other: break;
  }
  return std::string();
}

namespace {

// One of libfreshclam's transfers, run by `perform` (libcurl's) within the bounds.
CURLcode BoundedPerform(CURL* curl, CURLcode (*perform)(CURL*)) {
  const DownloadBounds& bounds = CurrentDownloadBounds();

  char library_reason[CURL_ERROR_SIZE] = "";
  curl_off_t bytes_seen = 0;
  // A bound that cannot be set is no transfer: nothing is fetched without them.
  const bool bounded =
      curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, library_reason) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bounds.max_bytes)) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(bounds.seconds)) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &bytes_seen) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  if (!bounded) {
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    Note(TransferFailure::Kind::Other, "the download bounds cannot be set");
    return CURLE_FAILED_INIT;
  }

  file_size_limit_hit = 0;  // only this transfer's writes count
  const auto started = std::chrono::steady_clock::now();
  CURLcode result = perform(curl);
  const int write_error = errno;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);  // the buffer is this frame's

  long http_code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &http_code);
  const char* effective_url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective_url);
  long redirects = 0;
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);

  // libcurl keeps to the schemes it was given; a transfer that ended elsewhere all
  // the same is no download.
  if (result == CURLE_OK && !IsWebAddress(effective_url)) result = CURLE_UNSUPPORTED_PROTOCOL;
  if (result == CURLE_OK) {
    // The library tells an error status only by its kind; the number is the server's word.
    if (http_code >= 400) Note(TransferFailure::Kind::Other, "HTTP " + std::to_string(http_code));
    return result;
  }

  std::string reason = library_reason[0] != '\0' ? library_reason : curl_easy_strerror(result);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '.')) reason.pop_back();
  TransferFailure::Kind kind = TransferFailure::Kind::Other;
  switch (result) {
    case CURLE_FILESIZE_EXCEEDED: kind = TransferFailure::Kind::TooLarge; break;
    case CURLE_ABORTED_BY_CALLBACK:
      if (static_cast<std::uint64_t>(bytes_seen) > bounds.max_bytes) kind = TransferFailure::Kind::TooLarge;
      break;
    case CURLE_WRITE_ERROR:
      if (file_size_limit_hit != 0 || static_cast<std::uint64_t>(bytes_seen) >= bounds.max_bytes)
        kind = TransferFailure::Kind::TooLarge;
      else if (write_error == ENOSPC || write_error == EDQUOT ||
               FileSystemFull(State().temp_dir))
        kind = TransferFailure::Kind::DiskFull;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      // The stall limit and the connect time-out end a transfer sooner.
      if (seconds + 0.5 >= bounds.seconds) kind = TransferFailure::Kind::TooLong;
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      if (redirects > 0 || !IsWebAddress(effective_url))
        kind = TransferFailure::Kind::SchemeNotAllowed;
      break;
    case CURLE_TOO_MANY_REDIRECTS: kind = TransferFailure::Kind::TooManyRedirects; break;
    default: break;
  }
  Note(kind, reason);
  return result;
}

}  // namespace

}  // namespace kx::updater

// libfreshclam's transfers, with the bounds the library does not set. The library
// looks this name up through the dynamic linker, which finds the program's before
// libcurl's.
extern "C" CURLcode curl_easy_perform(CURL* curl) {
  using Perform = CURLcode (*)(CURL*);
  static const Perform libcurl_perform = reinterpret_cast<Perform>(dlsym(RTLD_NEXT, "curl_easy_perform"));
  if (libcurl_perform == nullptr) return CURLE_FAILED_INIT;
  return kx::updater::BoundedPerform(curl, libcurl_perform);
}
