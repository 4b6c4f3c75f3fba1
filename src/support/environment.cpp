/*
 * Looks up environment variables in the DOS environment until a private copy exists, and from then
 * on in that copy alone. Setting a value makes the copy first, so changes touch just the vector
 * here, and discarding it brings the DOS environment back into view.
 */
#include "support/environment.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/format.h"

namespace qv {
namespace {
constexpr std::size_t kProcessNameMax = 31;

// The private copy: entries NAME=VALUE in order; a removed entry stays as an absent one.
bool privateMade = false;
std::vector<std::optional<ShortText>> privateEntries;

std::string_view ValueAfterFirstEquals(std::string_view entry) {
  std::size_t equals = entry.find('=');
  return entry.substr(equals + 1);
}

// The entry in the private copy whose name equals name, compared upper-cased, followed by "=".
std::optional<ShortText>* FindPrivate(std::string_view name) {
  ShortText wanted = UpperCaseText(name);
  for (std::optional<ShortText>& entry : privateEntries) {
    // The entry must be longer than the name, so that the index tested for "=" exists. With PATH
    // wanted, PATHEXT=x fails there: index 4 holds E.
    if (!entry || entry->size() <= wanted.size()) continue;
    if (UpperCaseText(std::string_view(*entry).substr(0, wanted.size())) == wanted && (*entry)[wanted.size()] == '=')
      return &entry;
  }
  return nullptr;
}
}  // namespace

ShortText GetEnvValue(std::string_view name) {
  if (privateMade) {
    std::optional<ShortText>* entry = FindPrivate(name);
    return entry ? MakeShort(ValueAfterFirstEquals(**entry)) : ShortText();
  }
  // Only the wanted name is upper-cased here, so path finds PATH=x but not an entry spelt Path=x;
  // FindPrivate folds both.
  ShortText prefix = UpperCaseText(name.substr(0, kProcessNameMax)) + "=";
  for (const std::string& entry : platform::dos().Environment())
    if (entry.starts_with(prefix)) return MakeShort(std::string_view(entry).substr(prefix.size()));
  return ShortText();
}

bool HasPrivateEnvironment() { return privateMade; }

void MakePrivateEnvironment() {
  if (privateMade) return;
  privateEntries.clear();
  for (const std::string& entry : platform::dos().Environment()) privateEntries.emplace_back(MakeShort(entry));
  privateMade = true;
}

void SetPrivateEnvValue(std::string_view name, std::string_view value) {
  MakePrivateEnvironment();
  ShortText upper = UpperCaseText(name);
  std::optional<ShortText>* entry = FindPrivate(upper);
  if (value.empty()) {
    // The slot stays but FindPrivate skips it, so setting the name again appends a new entry.
    if (entry) entry->reset();
    return;
  }
  ShortText text = MakeShort(upper + "=" + std::string(value));
  if (entry) {
    **entry = text;
  } else {
    privateEntries.emplace_back(text);
  }
}

void DiscardPrivateEnvironment() {
  privateEntries.clear();
  privateMade = false;
}

}  // namespace qv
