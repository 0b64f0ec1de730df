#include "StatusText.h"

#include <libintl.h>

#define N_(text) text

const char* TranslatablePhrase(OutputPhrase phrase) {
  // In the order of the phrase table; a test holds the two texts equal.
  static const char* const texts[kOutputPhraseCount] = {
      N_("Ok,"),
      N_("Ok"),
      N_("skipped"),
      N_("ignored because a link to scanned path"),
      N_("ignored because is specified in the ExcludePaths option"),
      N_("scanning of this object is aborted"),
      N_("write error!"),
      N_("read error!"),
      N_("cannot open file with error: "),
      N_("got too long pathname during expansion of the path"),
      N_("no memory"),
      N_("error read link"),
      N_("cannot get file attributes with error: "),
      N_("header CRC error!"),
      N_("decompression error!"),
      N_("archive"),
      N_("cured!"),
      N_("deleted!"),
      N_("moved to quarantine!"),
      N_("moved!"),
      N_("ignored!"),
      N_("nesting limit!"),
      N_("probably infected with"),
      N_("infected with modification of"),
      N_("infected with"),
      N_("packed by"),
      N_("immunized by"),
      N_("not enough memory to extract!"),
      N_("eradicated!"),
      N_("contains an advertising software"),
      N_("contains a dialer program"),
      N_("contains a joke (hoax) program"),
      N_("contains a potentially dangerous software"),
      N_("contains an intrusion tool"),
      N_("incurable"),
      N_("Total virus records:"),
      N_("Engine version:"),
      N_("Shell version:"),
  };
  return texts[static_cast<int>(phrase)];
}

namespace {

// The phrase `status` begins with, in classification order; null for none.
const OutputPhraseEntry* LeadingPhrase(std::string_view status) {
  const OutputPhraseEntry* table = OutputPhraseTable();
  for (std::size_t i = 0; i < kOutputPhraseCount; ++i)
    if (status.substr(0, table[i].text.size()) == table[i].text) return &table[i];
  return nullptr;
}

std::string Translated(const OutputPhraseEntry& entry) {
  const char* english = TranslatablePhrase(entry.phrase);
  // Only a text the catalogue knows by this very spelling is looked up.
  if (entry.text != english) return std::string(entry.text);
  return gettext(english);
}

}  // namespace

std::string ShownStatus(std::string_view status) {
  // What a cure says of an archive comes after the archive's own status.
  const std::string_view incurable_suffix = " : incurable";
  if (status.size() > incurable_suffix.size() &&
      status.substr(status.size() - incurable_suffix.size()) == incurable_suffix)
    return ShownStatus(status.substr(0, status.size() - incurable_suffix.size())) + " : " +
           gettext(TranslatablePhrase(OutputPhrase::Incurable));
  const OutputPhraseEntry* entry = LeadingPhrase(status);
  if (entry == nullptr) return std::string(status);
  return Translated(*entry) + std::string(status.substr(entry->text.size()));
}
