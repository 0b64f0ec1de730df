/*
 * Turns one variable of a ConfHolder into text for test comparisons. The store's Find gives the
 * entry, and its type tag decides how the untyped value pointer is cast and printed. An unknown
 * name gives "<unregistered>" and an unknown type gives "<type N>".
 */
#include "ConfTestSupport.h"

namespace kxtest {

std::string RenderVariable(const ConfHolder& store, const std::string& name) {
  const ConfHolder::VariableStore* var = store.Find(name);
  if (var == nullptr) return "<unregistered>";
  switch (var->type) {
    case ConfHolder::Int: return std::to_string(*static_cast<const std::int32_t*>(var->value));
    case ConfHolder::Bool: return *static_cast<const bool*>(var->value) ? "Yes" : "No";
    case ConfHolder::QuotedString:
    case ConfHolder::Word: return *static_cast<const std::string*>(var->value);
    case ConfHolder::QuotedList:
    case ConfHolder::WordList: {
      std::string joined;
      bool first = true;
      for (const std::string& item : *static_cast<const StringList*>(var->value)) {
        // An empty list and a list of one empty item both give an empty string.
        joined += (first ? "" : "|") + item;
        first = false;
      }
      return joined;
    }
    default: return "<type " + std::to_string(var->type) + ">";
  }
}

}  // namespace kxtest
