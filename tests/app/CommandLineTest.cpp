// The program's command line: what the arguments after its name ask for.
#include <gtest/gtest.h>

#include "CommandLine.h"

namespace {

using kx::app::CommandLine;
using kx::app::ParseCommandLine;

// One row of the table: the arguments, the expected action, the expected absolute paths, and the
// option named as bad (empty when there is none).
struct Case {
  const char* name;
  std::vector<std::string> arguments;
  CommandLine::Action action;
  std::vector<std::string> paths;
  std::string bad_option;
};

// Tests are named by their case; the rest of a case would print as bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ParseCommandLineCases : public ::testing::TestWithParam<Case> {};

TEST_P(ParseCommandLineCases, ReadsTheArguments) {
  const Case& c = GetParam();
  // The working directory holds a blank, so the cases show that relative names are joined onto it
  // as they are and never split.
  const CommandLine line = ParseCommandLine(c.arguments, "/home/u s/dir");
  EXPECT_EQ(line.action, c.action);
  EXPECT_EQ(line.paths, c.paths);
  EXPECT_EQ(line.bad_option, c.bad_option);
}

// The cases fix these rules: relative names are joined onto the directory without resolving "." or
// ".."; duplicates are dropped after joining and the first is kept ("a" turns into "/home/u
// s/dir/a", so the later spelt-out copy goes); empty arguments are skipped; a lone "-" is a path;
// paths around an option are still collected; the first option decides the action; "--" ends
// options, so whatever follows, a second "--" too, is a path.
const Case kCases[] = {
    {"NoArguments", {}, CommandLine::Run, {}, ""},
    {"AbsolutePathsInOrder", {"/b", "/a b/c, d", "/x"}, CommandLine::Run, {"/b", "/a b/c, d", "/x"}, ""},
    {"RelativePathsAgainstTheCallersDirectory",
     {"f", "./g", "../h"},
     CommandLine::Run,
     {"/home/u s/dir/f", "/home/u s/dir/./g", "/home/u s/dir/../h"},
     ""},
    {"AMissingPathIsKeptAsWritten", {"/no/such/file"}, CommandLine::Run, {"/no/such/file"}, ""},
    {"NonUtf8BytesKept", {"/tmp/caf\xe9"}, CommandLine::Run, {"/tmp/caf\xe9"}, ""},
    {"DuplicatesOnce", {"/a", "a", "/a", "/home/u s/dir/a"}, CommandLine::Run, {"/a", "/home/u s/dir/a"}, ""},
    {"EmptyArgumentIgnored", {"", "/a"}, CommandLine::Run, {"/a"}, ""},
    {"LoneDashIsAPath", {"-"}, CommandLine::Run, {"/home/u s/dir/-"}, ""},
    {"Help", {"--help"}, CommandLine::Help, {}, ""},
    {"ShortHelp", {"/a", "-h"}, CommandLine::Help, {"/a"}, ""},
    {"Version", {"--version"}, CommandLine::Version, {}, ""},
    {"FirstOptionDecides", {"--version", "--help"}, CommandLine::Version, {}, ""},
    {"UnknownLongOption", {"--frobnicate", "/a"}, CommandLine::UsageError, {"/a"}, "--frobnicate"},
    {"UnknownShortOption", {"-x"}, CommandLine::UsageError, {}, "-x"},
    {"UnknownOptionBeforeHelp", {"--bad", "--help"}, CommandLine::UsageError, {}, "--bad"},
    {"DoubleDashEndsOptions",
     {"--", "--help", "-x", "--"},
     CommandLine::Run,
     {"/home/u s/dir/--help", "/home/u s/dir/-x", "/home/u s/dir/--"},
     ""},
};

// The name generator returns each case's own name, so a failure reports which case it was.
INSTANTIATE_TEST_SUITE_P(CommandLine, ParseCommandLineCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CommandLine, WithoutAWorkingDirectoryRelativePathsStayRelative) {
  // An empty working directory leaves relative names as they were given, and absolute ones are not
  // touched.
  EXPECT_EQ(ParseCommandLine({"a/b", "/c"}, "").paths, (std::vector<std::string>{"a/b", "/c"}));
  // With "/" as the working directory, "a" becomes "/a" and not "//a".
  EXPECT_EQ(ParseCommandLine({"a"}, "/").paths, (std::vector<std::string>{"/a"}));
}

}  // namespace
