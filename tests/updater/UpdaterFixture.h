// The updater installed in the sandbox, the test servers it fetches from (on
// 127.0.0.1 only) and the reading of its output lines.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ConfHolder.h"
#include "SystemPaths.h"
#include "TestSupport.h"

namespace kxtest::updater {

inline bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::string Home() { return std::getenv("HOME"); }
inline std::string BasesDir() { return Home() + "/.korvex/local-bases"; }
inline std::string UpdateDir() { return Home() + "/.korvex/update"; }
inline std::string SystemList() { return Home() + "/.korvex/local-bases/update.kvl"; }
inline std::string CustomList() { return Home() + "/.korvex/local-bases/custom.kvl"; }

// The updater, the scanner, its base and settings file and the shipped update list,
// where the product installs them.
inline void InstallUpdater() {
  ASSERT_TRUE(Shell(std::string("install -m 755 '") + KX_BUILT_UPDATER + "' " + kx::UpdaterProgram));
  ASSERT_TRUE(Shell(std::string("install -m 755 '") + KX_BUILT_SCANNER + "' " + kx::ScannerProgram));
  ASSERT_TRUE(Shell(std::string("install -D -m 644 '") + KX_BUILT_BASE + "' " + kx::BasesDir + "/eicar.ndb.vdb"));
  ASSERT_TRUE(Shell(std::string("install -D -m 644 '") + KX_BUILT_LIST + "' " + kx::BasesDir + "/update.kvl"));
  ASSERT_TRUE(Shell(std::string("install -m 644 '") + KX_BUILT_SCANNER_INI + "' " + kx::ScannerIniFile));
}

// The user's settings file with the updater's settings changed as `change` does.
template <typename Change>
void WriteUserSettings(Change change) {
  ConfHolder settings;
  change(settings);
  ASSERT_TRUE(Shell("mkdir -p '" + Home() + "/.korvex'"));
  ASSERT_TRUE(settings.CreateIniFile(Home() + "/.korvex/korvex.ini", ConfHolder::AllParts));
}

// A signature for text that the shipped base does not know.
inline const char* const kMarkerText = "KORVEX-UPDATER-TEST-MARKER";
inline const char* const kMarkerSignature = "Korvex.Test.Marker-1";
inline std::string MarkerBase() {
  std::string hex;
  static const char digits[] = "0123456789abcdef";
  for (const char* at = kMarkerText; *at != '\0'; ++at) {
    hex += digits[static_cast<unsigned char>(*at) >> 4];
    hex += digits[static_cast<unsigned char>(*at) & 0xf];
  }
  return std::string(kMarkerSignature) + ":0:*:" + hex + "\n";
}

// Sets a file's times `seconds` away from now (a server's file newer than the copy).
inline void Touch(const std::string& path, long seconds) {
  const std::string when = std::to_string(static_cast<long long>(std::time(nullptr)) + seconds);
  ASSERT_TRUE(Shell("touch -d @" + when + " '" + path + "'"));
}

// A server of serve.py on 127.0.0.1; `mode` "files" serves `dir`, "stall" never answers.
class TestServer {
 public:
  TestServer(const std::string& mode, const std::string& dir = "") {
    work_ = kxtest::MakeTempDir("server");
    log_ = work_ + "/requests.log";
    const std::string port_file = work_ + "/port";
    std::vector<std::string> argv = {"/usr/bin/env", "python3", KX_SOURCE_DIR "/tests/updater/serve.py", mode};
    if (mode == "files") argv.push_back(dir);
    argv.push_back(port_file);
    argv.push_back(log_);
    child_ = kxtest::Spawn(argv, work_ + "/stdout", work_ + "/stderr");
    for (int tries = 0; tries < 300 && port_ == 0; ++tries) {
      const std::string text = kxtest::ReadFile(port_file);
      if (!text.empty()) port_ = std::atoi(text.c_str());
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TestServer() { child_.Kill(); }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& file = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + (file.empty() ? "" : "/" + file);
  }
  std::vector<std::string> Requests() const { return kxtest::SplitLines(kxtest::ReadFile(log_)); }

 private:
  std::string work_;
  std::string log_;
  kxtest::Child child_;
  int port_ = 0;
};

struct UpdaterRun {
  bool ended = false;
  int status = -1;  // the wait status
  std::vector<std::string> lines;
  std::string errors;

  int ExitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
  std::string Last() const { return lines.empty() ? std::string() : lines.back(); }
  // The value of "Name: value", empty when the line is missing.
  std::string Value(const std::string& name) const {
    for (const std::string& line : lines)
      if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    return std::string();
  }
  bool Has(const std::string& line) const {
    for (const std::string& each : lines)
      if (each == line) return true;
    return false;
  }
};

inline UpdaterRun RunUpdater(std::chrono::seconds timeout = std::chrono::seconds(90)) {
  const std::string work = kxtest::MakeTempDir("updater-run");
  kxtest::Child child = kxtest::Spawn({kx::UpdaterProgram}, work + "/stdout", work + "/stderr");
  UpdaterRun run;
  run.ended = child.Wait(timeout, &run.status);
  if (!run.ended) child.Kill();
  run.lines = kxtest::SplitLines(kxtest::ReadFile(work + "/stdout"));
  run.errors = kxtest::ReadFile(work + "/stderr");
  return run;
}

// The output grammar every run keeps: printable lines; the three values at most once
// each, in their order, straight before the last line; one ending line, the last.
inline void ExpectGrammar(const UpdaterRun& run) {
  ASSERT_FALSE(run.lines.empty());
  static const std::regex ending("^(Update finished: .+|The virus bases are up to date|Update failed: .+)$");
  EXPECT_TRUE(std::regex_match(run.Last(), ending)) << run.Last();
  const std::vector<std::string> values = {"Engine version: ", "Total virus records: ", "Last update: "};
  std::size_t next_value = 0;
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    const std::string& line = run.lines[i];
    for (unsigned char c : line) EXPECT_GE(c, 0x20) << "control byte in: " << line;
    if (i + 1 < run.lines.size()) {
      EXPECT_FALSE(std::regex_match(line, ending)) << "an ending line before the last: " << line;
    }
    for (std::size_t v = 0; v < values.size(); ++v) {
      if (line.rfind(values[v], 0) != 0) continue;
      EXPECT_GE(v, next_value) << "value line out of order or twice: " << line;
      next_value = v + 1;
      // Nothing but value lines between a value and the end.
      for (std::size_t after = i + 1; after + 1 < run.lines.size(); ++after) {
        bool is_value = false;
        for (const std::string& name : values) is_value = is_value || run.lines[after].rfind(name, 0) == 0;
        EXPECT_TRUE(is_value) << "a step line after the values: " << run.lines[after];
      }
    }
  }
  if (!run.Value("Total virus records").empty()) {
    EXPECT_TRUE(std::regex_match(run.Value("Total virus records"), std::regex("^[0-9]+$")));
  }
  if (!run.Value("Last update").empty()) {
    EXPECT_TRUE(std::regex_match(run.Value("Last update"),
                                 std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$")));
  }
}

inline std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t size = readlink(path.c_str(), target, sizeof target - 1);
  return size < 0 ? std::string() : std::string(target, static_cast<std::size_t>(size));
}

// Names in the update directory that a run keeps only while it runs.
inline std::vector<std::string> TemporaryEntries() {
  std::vector<std::string> found;
  for (const std::string& name : kxtest::DirectoryEntries(UpdateDir()))
    if (name.rfind("tmp.", 0) == 0) found.push_back(name);
  for (const std::string& name : kxtest::DirectoryEntries(BasesDir()))
    if (name.rfind(".kx-updating.", 0) == 0) found.push_back(name);
  return found;
}

// No proxy of the machine's environment comes between a test and its server.
inline void ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
}

}  // namespace kxtest::updater
