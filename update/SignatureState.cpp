/*
 * Reads each virus base matched by the VirusBase masks without loading it, and sums up what a
 * check would load. ReadSignatureState expands the masks with glob, skips directories and repeated
 * paths, and passes each file once to ReadBase. ReadBase works out the file's source from its
 * resolved path and counts signatures from a signed header or line by line. NeedsAttention and
 * SignatureStateText then use the totals, and both leave out any base whose problem is not empty.
 */
#include "SignatureState.h"

#include <glib/gi18n.h>
#include <glob.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "FileNames.h"
#include "RunSummary.h"
#include "SystemPaths.h"

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;
// Signatures older than this are worth a warning: new viruses come every day.
constexpr std::time_t kOldAfter = 7 * kDay;

// Casts through unsigned char because std::tolower on a negative char, which bytes above 0x7F
// give, is undefined.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Resolves links and dot parts so Under compares real locations. A path that cannot be resolved
// gives an empty string, which Under never places inside a non-empty directory.
std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Strictly inside: the character after dir must be a slash, so /x/clamav2/f is not under
// /x/clamav, and dir is not under itself.
bool Under(const std::string& path, const std::string& dir) {
  return !dir.empty() && path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

bool IsSignedContainer(const std::string& extension) {
  return extension == "cvd" || extension == "cld" || extension == "cud";
}

// A signed database's header: "ClamAV-VDB:date:version:signatures:level:md5:
// signature:builder:time", padded to 512 bytes.
bool ReadHeader(std::ifstream& in, SignatureBase& base) {
  // Uses gcount so a short file is not read with its zero padding. A file shorter than the 11-byte
  // prefix fails the comparison.
  char header[512] = {};
  in.read(header, sizeof header);
  const std::string text(header, static_cast<std::size_t>(in.gcount()));
  if (text.compare(0, 11, "ClamAV-VDB:") != 0) return false;
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Splits on every colon. For example, "ClamAV-VDB:d:42:1000" gives fields[3] == "1000", the
  // signature count; fields[8] would hold the build time.
  for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    fields.push_back(text.substr(start, colon - start));
  fields.push_back(text.substr(start));
  if (fields.size() < 4) return false;
  char* end = nullptr;
  const long long signatures = std::strtoll(fields[3].c_str(), &end, 10);
  // The count must parse to its end. "12x", an empty field or a negative number rejects the whole
  // header.
  if (fields[3].empty() || *end != '\0' || signatures < 0) return false;
  base.signatures = signatures;
  // The build time is optional. A header with fewer fields, or with an unparsed or non-positive
  // time, keeps the file time that ReadBase set; padding after the digits is accepted.
  if (fields.size() >= 9) {
    const long long built = std::strtoll(fields[8].c_str(), &end, 10);
    if (end != fields[8].c_str() && built > 0) base.built = static_cast<std::time_t>(built);
  }
  return true;
}

// A text base: one signature a line; blank lines and comments are none.
void CountLines(std::ifstream& in, SignatureBase& base) {
  // Lines holding only spaces, tabs or a CR count as blank, so CRLF files give the same count as
  // LF files.
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#' && line.find_first_not_of(" \t\r") != std::string::npos) ++base.signatures;
}

// A trailing .vdb is stripped first. "daily.cld.vdb" gives inner "daily.cld", extension "cld" and
// database "daily"; "main.cvd" gives "main".
SignatureBase ReadBase(const std::string& path, const std::string& update_dir) {
  SignatureBase base;
  base.name = kx::BaseName(path);
  std::string inner = base.name;
  if (Lower(kx::FileExtension(inner)) == "vdb") inner.erase(inner.size() - 4);
  const std::string extension = Lower(kx::FileExtension(inner));
  base.database = extension.empty() ? inner : inner.substr(0, inner.size() - extension.size() - 1);

  const std::string canonical = Canonical(path);
  // The order matters. A file under the system ClamAV directory wins over the update directory,
  // and an eicar base counts as the test signature only under the program's bases directory;
  // elsewhere it stays Other.
  if (Under(canonical, kx::ClamAVDatabaseDir))
    base.source = SignatureBase::Source::SystemClamAV;
  else if (Under(canonical, Canonical(update_dir)))
    base.source = SignatureBase::Source::OwnUpdate;
  else if (Under(canonical, kx::BasesDir) && base.database == "eicar")
    base.source = SignatureBase::Source::TestSignature;

  // On a stat or open failure the base returns with its problem set, so its zero count and date
  // stay out of every total.
  struct stat status;
  std::ifstream in;
  if (stat(path.c_str(), &status) != 0) {
    base.problem = std::strerror(errno);
    return base;
  }
  in.open(path, std::ios::binary);
  if (!in) {
    base.problem = std::strerror(errno != 0 ? errno : EACCES);
    return base;
  }
  // The file time is the default age; a signed header's build time may replace it.
  base.built = status.st_mtime;
  if (IsSignedContainer(extension)) {
    if (!ReadHeader(in, base)) base.problem = _("not a signature database");
  } else {
    CountLines(in, base);
    // Only bad() marks the base. Reaching the end of the file sets eof and fail, which is the
    // normal way out of CountLines.
    if (in.bad()) base.problem = std::strerror(errno != 0 ? errno : EIO);
  }
  return base;
}

std::string Format(const char* format, const std::string& argument) {
  gchar* text = g_strdup_printf(format, argument.c_str());
  std::string result = text;
  g_free(text);
  return result;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  // Puts a comma only between items: {"a","b"} gives "a, b", and an empty list gives an empty
  // string.
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

const char* SourceText(SignatureBase::Source source) {
  switch (source) {
    case SignatureBase::Source::TestSignature:
      return _("test signature");
    case SignatureBase::Source::SystemClamAV:
      return _("the system's ClamAV");
    case SignatureBase::Source::OwnUpdate:
      return _("your updates");
    case SignatureBase::Source::Other:
      break;
  }
  // Other, and any value the switch does not name, reads as the user's own base.
  return _("your own");
}

}  // namespace

// Unreadable bases are skipped. The result is true only when at least one readable base exists and
// every readable one is a test signature, so an empty or all-unreadable list gives false.
bool SignatureState::OnlyTestSignature() const {
  bool test = false;
  for (const SignatureBase& base : bases) {
    if (!base.problem.empty()) continue;
    if (base.source != SignatureBase::Source::TestSignature) return false;
    test = true;
  }
  return test;
}

bool SignatureState::AnyUnreadable() const {
  for (const SignatureBase& base : bases)
    if (!base.problem.empty()) return true;
  return false;
}

bool SignatureState::NeedsAttention(std::time_t now) const {
  // When newest is 0, now - newest exceeds a week, so a state without a dated readable base also
  // warns.
  return signatures == 0 || OnlyTestSignature() || AnyUnreadable() || now - newest > kOldAfter;
}

SignatureState ReadSignatureState(const StringList& masks, const std::string& update_dir) {
  SignatureState state;
  std::set<std::string> seen;
  for (const std::string& mask : masks) {
    glob_t found{};
    // A mask that matches nothing adds neither a base nor a problem.
    if (glob(mask.c_str(), 0, nullptr, &found) == 0) {
      for (std::size_t i = 0; i < found.gl_pathc; ++i) {
        const std::string path = found.gl_pathv[i];
        struct stat status;
        // A directory of bases is the engine's own kind of base; it is not read here.
        if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
        // Duplicates are found by the path string glob returned. Two masks giving the same
        // spelling read the file once, while different spellings of one file read it twice.
        if (!seen.insert(path).second) continue;
        state.bases.push_back(ReadBase(path, update_dir));
      }
    }
    globfree(&found);
  }
  // The test signature's age says nothing about protection: it counts only alone.
  const bool only_test = state.OnlyTestSignature();
  for (const SignatureBase& base : state.bases) {
    if (!base.problem.empty()) continue;
    state.signatures += base.signatures;
    // Beside real bases, the test base adds its signatures but not its date. With main.cvd built
    // 30 days ago and a fresh eicar base, newest stays 30 days back and the text warns.
    if (base.source == SignatureBase::Source::TestSignature && !only_test) continue;
    if (base.built > state.newest) state.newest = base.built;
  }
  return state;
}

SignatureState ReadSignatureState(const ConfHolder& settings) {
  return ReadSignatureState(settings.GetList("VirusBase"), settings.GetValueS("GUI_LocalUpdatePath"));
}

std::string SignatureStateText(const SignatureState& state, std::time_t now) {
  std::string text;
  if (state.signatures == 0) {
    text = _("No virus signatures: a check cannot run. Update the virus bases.");
  } else if (state.OnlyTestSignature()) {
    text = _("Only the EICAR test signature is loaded: a check finds test files, not real viruses. "
             "Update the virus bases.");
  } else {
    // The databases, grouped by where they come from; the test signature last.
    std::vector<std::string> groups;
    for (const SignatureBase::Source source :
         {SignatureBase::Source::SystemClamAV, SignatureBase::Source::OwnUpdate, SignatureBase::Source::Other,
          SignatureBase::Source::TestSignature}) {
      std::vector<std::string> names;
      for (const SignatureBase& base : state.bases)
        if (base.problem.empty() && base.source == source) names.push_back(base.database);
      if (!names.empty()) groups.push_back(Joined(names) + " (" + SourceText(source) + ")");
    }

    // If localtime fails, the date stays empty instead of holding uninitialised bytes.
    char date[32] = "";
    const std::tm* local = std::localtime(&state.newest);
    if (local != nullptr) std::strftime(date, sizeof date, "%Y-%m-%d", local);
    // A newest time in the future gives 0 days. Days round down, so 47 hours reads as 1 day old.
    const long days = now > state.newest ? static_cast<long>((now - state.newest) / kDay) : 0;
    const std::string age = days == 0 ? std::string(_("less than a day old"))
                                      : Format(ngettext("%s day old", "%s days old", static_cast<unsigned long>(days)),
                                               std::to_string(days));
    // ngettext picks the singular or plural form by the count, and FormatCount prints the count
    // with the locale's number format.
    gchar* summary = g_strdup_printf(
        ngettext("%s signature from %s. Newest: %s, %s.", "%s signatures from %s. Newest: %s, %s.",
                 static_cast<unsigned long>(state.signatures)),
        FormatCount(static_cast<std::uint64_t>(state.signatures), NumberFormat::FromLocale()).c_str(),
        Joined(groups).c_str(), date, age.c_str());
    text = summary;
    g_free(summary);
    if (now - state.newest > kOldAfter) text += std::string(" ") + _("Update the virus bases.");
  }
  // Unreadable bases are listed after whichever of the three texts was chosen. This lets the
  // no-signature message still show why, as in "main.cvd (Permission denied)".
  std::vector<std::string> unreadable;
  for (const SignatureBase& base : state.bases)
    if (!base.problem.empty()) unreadable.push_back(base.name + " (" + base.problem + ")");
  if (!unreadable.empty()) text += " " + Format(_("Cannot be read: %s."), Joined(unreadable));
  return text;
}
