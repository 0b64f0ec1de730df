// Quoting of the settings file and the mask matcher.
#include <gtest/gtest.h>

#include <sstream>

#include "SharedParser.h"
#include "TestSupport.h"

namespace {

// Writes s through SaveExtString into a string stream and returns the exact text, so the
// expectations below compare the written form character for character.
std::string Saved(const std::string& s) {
  std::ostringstream out;
  SharedParser::SaveExtString(out, s);
  return out.str();
}

// One ParseExtString call: first is passed as the word already taken off the line, and rest
// becomes the stream the parser may read on from.
struct ParseCase {
  const char* first;  // the first word, may be empty
  const char* rest;   // what follows it on the line
  // Expected return value; when false, result must still hold its preset text.
  bool ok;
  const char* result;     // the value on success
  const char* remaining;  // what is left in the stream afterwards
};

}  // namespace

// Only double quotes get a backslash, so a\b is written "a\b" with one backslash, and the empty
// string is written as two bare quotes.
TEST(SaveExtString, QuotesAndEscapesOnlyDoubleQuotes) {
  EXPECT_EQ(Saved("/tmp/a b"), "\"/tmp/a b\"");
  EXPECT_EQ(Saved("a\"b"), "\"a\\\"b\"");
  EXPECT_EQ(Saved("ab\""), "\"ab\\\"\"");
  EXPECT_EQ(Saved("a\\b"), "\"a\\b\"");
  EXPECT_EQ(Saved(""), "\"\"");
  EXPECT_EQ(Saved("\"\""), "\"\\\"\\\"\"");
}

// The rows show that a word ending in a backslash-quote pair is read back as one quote, that a
// backslash before anything else stays, and that reading past the first word goes on into the
// stream until a closing quote or its end.
TEST(ParseExtString, Cases) {
  const ParseCase cases[] = {
      {"\"/a", " b/c\" more", true, "/a b/c", " more"},
      {"\"abc\"", " tail", true, "abc", " tail"},
      {"\"ab\\\"\"", "", true, "ab\"", ""},            // written form of ab"
      {"\"a\\\"b\"", "", true, "a\"b", ""},            // escaped quote in the middle
      {"\"x\\\"", "", true, "x\\", ""},                // trailing backslash stays
      {"\"\"", "", false, "unchanged", ""},            // the empty string does not read back
      {"\"\"", " next\"", true, "\" next", ""},          // ... unless text follows it
      {"\"open", " and never closed", true, "open and never closed", ""},
      {"\"say", " \\\"hi\\\" now\"", true, "say \"hi\" now", ""},
      {"", "\"word\" x", true, "word", " x"},          // first word taken from the stream
      {"\"a", "", false, "unchanged", ""},             // nothing left to read
  };
  // Each row gets a fresh stream and a result preset to "unchanged", so a failing row shows
  // whether the parser touched the output.
  for (const ParseCase& c : cases) {
    // Failures print first|rest, which tells rows with the same first word apart.
    SCOPED_TRACE(std::string(c.first) + "|" + c.rest);
    std::istringstream in(c.rest);
    std::string result = "unchanged";
    EXPECT_EQ(SharedParser::ParseExtString(in, &result, c.first), c.ok);
    EXPECT_EQ(result, c.result);
    // The leftover stream is checked only on success; the rows give no expectation for the stream
    // after a failure.
    if (c.ok) {
      // The stream is read unformatted, so leading spaces such as " more" count towards the
      // leftover text.
      std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(left, c.remaining);
    }
  }
}

// The empty string is left out because the table shows that "" alone on a line does not read back.
TEST(ParseExtString, RoundTripsWhatSaveExtStringWrites) {
  for (const char* value : {"plain", "/tmp/my logs/x", "a\"b", "ab\"", "\"quoted\"", "tab\there", "x"}) {
    std::istringstream in(Saved(value));
    std::string result;
    // An empty first word makes the parser take its first word from the stream itself.
    ASSERT_TRUE(SharedParser::ParseExtString(in, &result, "")) << value;
    EXPECT_EQ(result, value);
  }
}

// A first word without an opening quote is rejected: false is returned, result keeps its old value
// and a message naming the word goes to standard error.
TEST(ParseExtString, MissingOpeningQuoteIsReportedOnStandardError) {
  std::istringstream in("rest");
  std::string result = "kept";
  // Captures file descriptor 2 until Stop returns what was written there.
  kxtest::CaptureFd err(2);
  EXPECT_FALSE(SharedParser::ParseExtString(in, &result, "/no/quote"));
  EXPECT_EQ(err.Stop(), "epsent first \" in /no/quote\n");
  EXPECT_EQ(result, "kept");
}

TEST(IsTemplateEqual, Cases) {
  struct Case {
    const char* name;
    const char* mask;
    bool case_sensitive;
    bool match;
  } const cases[] = {
      {"OVL", "OV?", false, true},   {"ovl", "OV?", false, true},    {"ovl", "OV?", true, false},
      {"THEME", "THE*", false, true}, {"RAR", "R??", false, true},   {"RA", "R??", false, false},
      {"CL", "CL*", false, true},     {"ax", "*X", false, false},     {"aX", "*X", false, true},
      {"a.b.c", "*.c", false, false}, {"a.b.c", "*", false, true},    {"ab", "a*?", false, true},
      {"abc", "a*?", false, true},    {"a", "a*?", false, false},     {"abc", "a**c", false, true},
      {"", "*", false, true},        {"", "", false, true},          {"x", "", false, false},
      {"EXE", "EXE", false, true},    {"EXEC", "EXE", false, false},  {"exe", "EXE", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SharedParser::IsTemplateEqual(c.name, c.mask, c.case_sensitive), c.match)
        << c.name << " ~ " << c.mask << (c.case_sensitive ? " (case)" : "");
  }
}

// _GetIndex returns the position of the first equal entry, compares with case, and gives -1 when
// nothing matches or the range is empty.
TEST(GetIndex, FindsTheFirstEqualEntry) {
  const char* table[] = {"Daemon", "Mail", "Kern", "Mail"};
  EXPECT_EQ(_GetIndex("Kern", std::begin(table), std::end(table)), 2);
  EXPECT_EQ(_GetIndex("Mail", std::begin(table), std::end(table)), 1);
  EXPECT_EQ(_GetIndex("mail", std::begin(table), std::end(table)), -1);
  EXPECT_EQ(_GetIndex("Daemon", std::begin(table), std::begin(table)), -1);
}
