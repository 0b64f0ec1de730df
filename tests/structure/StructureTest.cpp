// The shape of the build: the project's libraries form a tree, and the scanner
// program carries nothing of the front-end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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
  const std::string graph = Shell("python3 '" KX_SOURCE_DIR "/scripts/lib-graph.py' '" + work + "/graph.dot'", &status);
  EXPECT_EQ(status, 0) << graph;
  // The graph is read: the program's own edges are in it.
  EXPECT_NE(graph.find("KorvexGUI_Unix -> kx_app"), std::string::npos) << graph;
  EXPECT_NE(graph.find("kx_engine -> "), std::string::npos) << graph;
  EXPECT_EQ(graph.find("kx_engine -> kx_gui"), std::string::npos) << graph;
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
