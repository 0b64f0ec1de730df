#include "ScanLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "FileNames.h"

namespace kx::engine {

namespace {

bool SameText(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

int ScanLog::SyslogFacility(const std::string& name) {
  static const struct {
    const char* name;
    int facility;
  } table[] = {{"Daemon", LOG_DAEMON}, {"Mail", LOG_MAIL},     {"Kern", LOG_KERN},     {"Local0", LOG_LOCAL0},
               {"Local1", LOG_LOCAL1}, {"Local2", LOG_LOCAL2}, {"Local3", LOG_LOCAL3}, {"Local4", LOG_LOCAL4},
               {"Local5", LOG_LOCAL5}, {"Local6", LOG_LOCAL6}, {"Local7", LOG_LOCAL7}, {"User", LOG_USER}};
  for (const auto& entry : table)
    if (SameText(name, entry.name)) return entry.facility;
  return LOG_DAEMON;
}

int ScanLog::SyslogPriority(const std::string& name) {
  if (SameText(name, "Notice")) return LOG_NOTICE;
  if (SameText(name, "Alert")) return LOG_ALERT;
  if (SameText(name, "Warning")) return LOG_WARNING;
  return LOG_INFO;
}

ScanLog::~ScanLog() { Close(); }

void ScanLog::Open(const EngineSettings& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
  if (settings.log_file_name.empty()) return;
  if (settings.log_file_name == "syslog") {
    openlog("korvex", LOG_PID, SyslogFacility(settings.syslog_facility));
    priority_ = SyslogPriority(settings.syslog_priority);
    target_ = Target::Syslog;
    return;
  }
  file_name_ = settings.log_file_name;
  limit_ = settings.limit_log ? settings.max_log_bytes : 0;
  // Never write through a link someone put in the log's place, and never wait for
  // the reader of a pipe put there: only a regular file is a log.
  struct stat info {};
  const char* problem = nullptr;
  const bool exists = lstat(file_name_.c_str(), &info) == 0;
  // Nor into a folder of another user's (a tree of another user's, when root runs
  // with that user's HOME), or one that others may change under the log (but for a
  // shared one such as /tmp, whose sticky bit keeps each one's entries his own).
  struct stat folder {};
  const bool folder_known = stat(kx::DirName(file_name_).c_str(), &folder) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    problem = "not a regular file";
  } else if ((exists && info.st_uid != geteuid() && info.st_uid != 0) ||
             (folder_known && folder.st_uid != geteuid() && folder.st_uid != 0)) {
    problem = "it belongs to another user";
  } else if (folder_known && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0) {
    problem = "its folder is writable by group or others";
  } else if ((fd_ = open(file_name_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK |
                                                 O_CLOEXEC,
                         0600)) < 0) {
    problem = std::strerror(errno);
  } else if (fstat(fd_, &info) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    problem = "not a regular file";
  }
  if (problem != nullptr) {
    std::fprintf(stderr, "korvex: cannot open the log file %s: %s; scanning without a log\n", file_name_.c_str(),
                 problem);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return;
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
  target_ = Target::File;
}

void ScanLog::Relay(std::function<void(std::string_view)> relay) {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
  relay_ = std::move(relay);
  target_ = Target::Relay;
}

void ScanLog::Line(std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (target_ == Target::Relay) {
    relay_(line);
    return;
  }
  if (target_ == Target::Syslog) {
    syslog(priority_, "%.*s", static_cast<int>(line.size()), line.data());
    return;
  }
  if (target_ != Target::File) return;
  std::string text(line);
  text += '\n';
  Append(text);
}

void ScanLog::Lines(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (target_ == Target::None) return;
  if (target_ == Target::Relay) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty()) relay_(text);
    return;
  }
  if (target_ == Target::Syslog) {
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      syslog(priority_, "%.*s", static_cast<int>(line.size()), line.data());
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return;
  }
  // A check of many small files logs a line for each: they are written together, as
  // many as fit under the limit at a time, so that the log moves aside between two
  // lines as it does when they come one by one.
  std::string chunk;
  while (!text.empty() && target_ == Target::File) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (limit_ != 0 && !chunk.empty() && size_ + chunk.size() + line.size() + 1 > limit_) {
      Append(chunk);
      chunk.clear();
    }
    chunk.append(line);
    chunk += '\n';
  }
  if (!chunk.empty() && target_ == Target::File) Append(chunk);
}

void ScanLog::Append(std::string_view text) {
  if (limit_ != 0 && size_ + text.size() > limit_) {
    // The full log moves aside (replacing the one moved aside before), so the log
    // never takes more than twice the limit.
    const std::string old_name = file_name_ + ".old";
    close(fd_);
    fd_ = -1;
    if (rename(file_name_.c_str(), old_name.c_str()) != 0) {
      const int keep = open(file_name_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (keep >= 0) close(keep);
    }
    fd_ = open(file_name_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
               0600);
    size_ = 0;
    if (fd_ < 0) {
      target_ = Target::None;
      return;
    }
    // A single line longer than the limit is cut rather than breaking the limit.
    if (text.size() > limit_) text = text.substr(0, static_cast<std::size_t>(limit_));
  }
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = write(fd_, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
    size_ += static_cast<std::uint64_t>(written);
  }
}

void ScanLog::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
}

void ScanLog::CloseLocked() {
  if (target_ == Target::Syslog) closelog();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  target_ = Target::None;
}

std::string ScanLog::Now() {
  const std::time_t now = std::time(nullptr);
  char text[64];
  std::tm local {};
  localtime_r(&now, &local);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace kx::engine
