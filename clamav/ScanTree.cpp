/*
 * Turns the tree of one scan into report lines and decides what becomes of the scanned object.
 * ReportLines walks the tree depth first through AddLines, which writes lines for each node's
 * limits, findings and errors. ShownAsArchive decides both how a node is laid out in the report
 * and whether DecideDisposal treats the root as a container. DecideDisposal first checks the whole
 * tree with HasFindings, then takes an action from the root's gravest finding or from the setting
 * for its kind of container.
 */
#include "ScanTree.h"

#include <cctype>
#include <set>

namespace kx::engine {

namespace {

// Only the text is lowered, so every suffix must already be lowercase. The text must be strictly
// longer than the suffix, so a bare ".gz" is never stripped to an empty name.
bool EndsWith(const std::string& text, const std::string& suffix) {
  if (text.size() <= suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i]) return false;
  return true;
}

// An archive-like node gets a header line, its members one level deeper, then trailing lines for
// limits, finding and error. Any other node gets exactly one line: the first that applies of
// finding, error, size limit, time limit, nesting limit, or Ok.
void AddLines(const ScanNode& node, int depth, const EngineSettings& settings, std::vector<std::string>& lines) {
  auto line = [&](Phrase phrase, const std::string& rest) {
    lines.push_back(ObjectLine(depth, node.path, phrase, rest));
  };
  const Finding* finding = GravestFinding(node);
  if (ShownAsArchive(node, settings)) {
    // An archive that hit the nesting limit before any member was recorded shows only the
    // nesting-limit line, not an empty archive header.
    if (node.members.empty() && node.nesting_limit) {
      line(Phrase::NestingLimit, "");
    } else {
      line(Phrase::Archive, " " + FormatName(node.type));
      for (const auto& member : node.members) AddLines(*member, depth + 1, settings, lines);
      if (node.nesting_limit) line(Phrase::NestingLimit, "");
    }
    if (node.size_limit) line(Phrase::NotEnoughMemory, "");
    if (node.time_limit) line(Phrase::Aborted, "");
    if (finding != nullptr) line(DetectionPhrase(finding->kind), finding->name);
    if (node.has_error) line(node.error, node.error_text);
    return;
  }
  if (finding != nullptr) {
    line(DetectionPhrase(finding->kind), finding->name);
  } else if (node.has_error) {
    line(node.error, node.error_text);
  } else if (node.size_limit) {
    // A file or a member over the size limit was scanned as far as the limit: not
    // wholly scanned, which the user must see (not "skipped", which reads as done
    // on purpose and shows nothing in the window).
    line(Phrase::NotEnoughMemory, "");
  } else if (node.time_limit) {
    line(Phrase::Aborted, "");
  } else if (node.nesting_limit) {
    line(Phrase::NestingLimit, "");
  } else {
    line(Phrase::Ok, "");
  }
}

}  // namespace

bool IsArchiveType(const std::string& type) {
  static const std::set<std::string> archives = {
      "CL_TYPE_ZIP",       "CL_TYPE_ZIPSFX",    "CL_TYPE_RAR",        "CL_TYPE_RARSFX",     "CL_TYPE_7Z",
      "CL_TYPE_7ZSFX",     "CL_TYPE_ARJ",       "CL_TYPE_ARJSFX",     "CL_TYPE_POSIX_TAR",  "CL_TYPE_OLD_TAR",
      "CL_TYPE_GZ",        "CL_TYPE_BZ",        "CL_TYPE_XZ",         "CL_TYPE_MSCAB",      "CL_TYPE_CABSFX",
      "CL_TYPE_CPIO_OLD",  "CL_TYPE_CPIO_ODC",  "CL_TYPE_CPIO_NEWC",  "CL_TYPE_CPIO_CRC",   "CL_TYPE_ISO9660",
      "CL_TYPE_DMG",       "CL_TYPE_XAR",       "CL_TYPE_EGG",        "CL_TYPE_EGGSFX",     "CL_TYPE_ALZ",
      "CL_TYPE_LHA_LZH",   "CL_TYPE_MSSZDD",    "CL_TYPE_NULSFT",     "CL_TYPE_AUTOIT",     "CL_TYPE_SIS",
      "CL_TYPE_UDF",       "CL_TYPE_MSCHM"};
  return archives.count(type) != 0;
}

bool IsMailType(const std::string& type) { return type == "CL_TYPE_MAIL" || type == "CL_TYPE_MHTML"; }

std::string FormatName(const std::string& type) {
  static const struct {
    const char* type;
    const char* name;
  } names[] = {{"CL_TYPE_ZIPSFX", "ZIP"},   {"CL_TYPE_RARSFX", "RAR"},       {"CL_TYPE_7ZSFX", "7Z"},
               {"CL_TYPE_ARJSFX", "ARJ"},   {"CL_TYPE_POSIX_TAR", "TAR"},    {"CL_TYPE_OLD_TAR", "TAR"},
               {"CL_TYPE_GZ", "GZIP"},      {"CL_TYPE_BZ", "BZIP2"},         {"CL_TYPE_MSCAB", "CAB"},
               {"CL_TYPE_CABSFX", "CAB"},   {"CL_TYPE_CPIO_OLD", "CPIO"},    {"CL_TYPE_CPIO_ODC", "CPIO"},
               {"CL_TYPE_CPIO_NEWC", "CPIO"}, {"CL_TYPE_CPIO_CRC", "CPIO"},  {"CL_TYPE_ISO9660", "ISO"},
               {"CL_TYPE_MAIL", "MAIL"},    {"CL_TYPE_MHTML", "MAIL"},       {"CL_TYPE_MSOLE2", "OLE2"},
               {"CL_TYPE_MSEXE", "PE"},     {"CL_TYPE_MSCHM", "CHM"},        {"CL_TYPE_MSSZDD", "SZDD"},
               {"CL_TYPE_EGGSFX", "EGG"},   {"CL_TYPE_LHA_LZH", "LZH"}};
  // Exact matches are tried first, so "CL_TYPE_GZ" gives "GZIP". Otherwise the prefix is stripped,
  // so "CL_TYPE_ELF" gives "ELF". A bare "CL_TYPE_" is returned unchanged, and an empty type gives
  // "DATA".
  for (const auto& entry : names)
    if (type == entry.type) return entry.name;
  const std::string prefix = "CL_TYPE_";
  if (type.compare(0, prefix.size(), prefix) == 0 && type.size() > prefix.size()) return type.substr(prefix.size());
  return type.empty() ? "DATA" : type;
}

bool IsCompressedStream(const std::string& type) {
  return type == "CL_TYPE_GZ" || type == "CL_TYPE_BZ" || type == "CL_TYPE_XZ" || type == "CL_TYPE_MSSZDD";
}

std::string StreamContentName(const std::string& stream_name) {
  static const struct {
    const char* suffix;
    const char* replacement;
  } suffixes[] = {{".tgz", ".tar"}, {".taz", ".tar"}, {".tbz2", ".tar"}, {".tbz", ".tar"}, {".txz", ".tar"},
                  {".gz", ""},      {".bz2", ""},     {".xz", ""},       {".z", ""}};
  // The stem keeps its own case and only the suffix is replaced: "Backup.TGZ" becomes "Backup.tar"
  // and "notes.txt.gz" becomes "notes.txt". A name matching no suffix is returned as is.
  for (const auto& entry : suffixes)
    if (EndsWith(stream_name, entry.suffix))
      return stream_name.substr(0, stream_name.size() - std::char_traits<char>::length(entry.suffix)) +
             entry.replacement;
  return stream_name;
}

bool ShownAsArchive(const ScanNode& node, const EngineSettings& settings) {
  // A node with members counts as an archive whatever its type or the settings. Mail types depend
  // only on check_email, never on check_archives.
  if (!node.members.empty()) return true;
  if (IsMailType(node.type)) return settings.check_email;
  return IsArchiveType(node.type) && settings.check_archives;
}

bool HasFindings(const ScanNode& node) {
  if (!node.findings.empty()) return true;
  for (const auto& member : node.members)
    if (HasFindings(*member)) return true;
  return false;
}

const Finding* GravestFinding(const ScanNode& node) {
  const Finding* gravest = nullptr;
  // The strict comparison keeps the first of several findings of equal severity. A node without
  // findings gives nullptr.
  for (const Finding& finding : node.findings)
    if (gravest == nullptr || Severity(finding.kind) > Severity(gravest->kind)) gravest = &finding;
  return gravest;
}

std::vector<std::string> ReportLines(const ScanNode& root, const EngineSettings& settings) {
  std::vector<std::string> lines;
  AddLines(root, 0, settings, lines);
  return lines;
}

Disposal DecideDisposal(const ScanNode& root, const EngineSettings& settings, bool cure_run) {
  Disposal disposal;
  // When nothing was found anywhere in the tree, the default Disposal is returned.
  if (!HasFindings(root)) return disposal;
  const bool container = ShownAsArchive(root, settings);
  Action action = Action::Cure;
  // In a cure run the action stays Cure. Otherwise the root's own gravest finding decides; when
  // only its members are infected, the setting for mail, archive or other container decides.
  if (!cure_run) {
    if (const Finding* own = GravestFinding(root)) {
      action = DetectionAction(settings, ActionVariable(own->kind));
    } else if (IsMailType(root.type)) {
      action = settings.infected_mail;
    } else if (IsArchiveType(root.type)) {
      action = settings.infected_archive;
    } else {
      action = settings.infected_container;
    }
  }
  if (action == Action::Cure) {
    // Signature detections have no cure, and a member is never cut out of its
    // container: what is left is the setting for incurable objects.
    disposal.incurable = true;
    // Any incurable setting other than Delete becomes Report.
    action = settings.incurable == Action::Delete ? Action::Delete : Action::Report;
  }
  if (action == Action::Delete) {
    // A container whose deletion is not enabled is marked incurable and kept, not removed.
    if (container && !settings.enable_delete_archive) {
      disposal.incurable = true;
    } else {
      disposal.remove = true;
    }
  }
  return disposal;
}

}  // namespace kx::engine
