// The shape of the build: the project's libraries form a tree in the order the
// README's layout table gives, the scanner program carries nothing of the
// front-end, and a header name that two areas use is never included ambiguously.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// Runs a shell command; its standard output, and its exit status in *status.
std::string Shell(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) output.append(block, n);
  *status = pclose(pipe);
  return output;
}

TEST(LibraryGraph, HasNoCycle) {
  const std::string work = kxtest::MakeTempDir();
  int status = 0;
  const std::string configure = Shell("cmake -S '" KX_SOURCE_DIR "' -B '" + work + "/build' -DKX_TESTS=OFF -DKX_BENCH=OFF"
                                    " --graphviz='" + work + "/graph.dot' 2>&1", &status);
  ASSERT_EQ(status, 0) << configure;
  // With the README: each library depends only on those its layout table lists
  // above it, and the table lists every library.
  const std::string graph = Shell("python3 '" KX_SOURCE_DIR "/scripts/lib-graph.py' '" + work +
                                      "/graph.dot' '" KX_SOURCE_DIR "/README.md'",
                                  &status);
  EXPECT_EQ(status, 0) << graph;
  // The graph is read: the program's own edges are in it.
  EXPECT_NE(graph.find("KorvexGUI_Unix -> kx_app"), std::string::npos) << graph;
  EXPECT_NE(graph.find("kx_engine -> "), std::string::npos) << graph;
  EXPECT_EQ(graph.find("kx_engine -> kx_gui"), std::string::npos) << graph;
  // The updater links the libclamav adapter, not the scanner program.
  const std::size_t updater = graph.find("\nkx_updater -> ");
  ASSERT_NE(updater, std::string::npos) << graph;
  const std::string updater_deps = graph.substr(updater + 1, graph.find('\n', updater + 1) - updater - 1);
  EXPECT_NE(updater_deps.find("kx_clamav"), std::string::npos) << updater_deps;
  EXPECT_EQ(updater_deps.find("kx_engine"), std::string::npos) << updater_deps;
}

// The directories of the project's own code, the tests among them.
std::vector<std::filesystem::path> CodeDirectories() {
  std::vector<std::filesystem::path> dirs;
  const std::filesystem::path top(KX_SOURCE_DIR);
  for (const auto& entry : std::filesystem::directory_iterator(top)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name.empty() || name[0] == '.' || name.rfind("build", 0) == 0) continue;
    if (!std::filesystem::exists(entry.path() / "CMakeLists.txt")) continue;
    for (const auto& file : std::filesystem::recursive_directory_iterator(entry.path()))
      if (file.is_directory()) dirs.push_back(file.path());
    dirs.push_back(entry.path());
  }
  return dirs;
}

// `#include "Updater.h"` finds whichever Updater.h comes first on the include path:
// a header whose name is used in two directories is included with its area, except
// beside it.
TEST(HeaderNames, SharedNamesAreIncludedWithTheirArea) {
  std::map<std::string, std::set<std::string>> homes;  // header name -> directories
  std::vector<std::filesystem::path> sources;
  for (const auto& dir : CodeDirectories()) {
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
      const std::string extension = file.path().extension().string();
      if (extension == ".h") homes[file.path().filename().string()].insert(dir.string());
      if (extension == ".h" || extension == ".cpp") sources.push_back(file.path());
    }
  }
  int shared = 0;
  for (const auto& [name, dirs] : homes) shared += dirs.size() > 1;
  EXPECT_GT(shared, 0) << "no header name is shared: the check below checks nothing";
  const std::regex include_line("^\\s*#\\s*include\\s*\"([^\"/]+)\"");
  for (const auto& source : sources) {
    std::ifstream in(source);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, include_line)) continue;
      const auto home = homes.find(match[1].str());
      if (home == homes.end() || home->second.size() < 2) continue;
      EXPECT_TRUE(home->second.count(source.parent_path().string()) != 0)
          << source.string() << ":" << number << ": " << line << " names a header of several areas";
    }
  }
}

TEST(ScannerProgram, HoldsNoFrontEndCode) {
  int status = 0;
  const std::string symbols = Shell("nm -C '" KX_BUILT_SCANNER "'", &status);
  ASSERT_EQ(status, 0);
  // It does hold the shared parts: the settings reader and the phrase table.
  EXPECT_NE(symbols.find("ConfHolder::ReadIniFile"), std::string::npos);
  EXPECT_NE(symbols.find("OutputPhraseTable"), std::string::npos);
  for (const char* front_end : {"KxFileStruct::", "CopyIniFileFromKorvexScanner", "SetAllVariablesFromIniFile",
                                "gtk_", "glade_", "ParserWrite", "ResultStore"})
    EXPECT_EQ(symbols.find(front_end), std::string::npos) << front_end;
}

}  // namespace
