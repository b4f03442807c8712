// A decryption scope entry is whatever the user types or pastes. Whatever the validator accepts
// must be stored in a form it accepts again unchanged, that it then finds as a duplicate, that
// holds nothing but host-name or address characters, and that names the host as it was typed
// (never an address a URL parser read into the text); nothing it is given may crash it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "ui/certificates/ScopeEntryValidation.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool isStorableCharacter(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u'*' ||
         c == u':' || c == u'/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  using nimbra::ScopeEntryValidationState;
  using nimbra::ScopeEntryValidator;
  using nimbra::ScopeMode;

  const ScopeEntryValidator empty(ScopeMode::allowlist, {});
  const auto result = empty.validateScopeEntry(text);
  check(result.value.has_value() == (result.state == ScopeEntryValidationState::valid));
  check(!result.message.isEmpty());
  (void)nimbra::scopeEntryKind(text);

  if (result.value) {
    const QString& value = *result.value;
    check(!value.isEmpty());
    for (const QChar c : value) check(isStorableCharacter(c));
    const auto again = empty.validateScopeEntry(value);
    check(again.value == value);
    const ScopeEntryValidator holding(ScopeMode::bypass, {value});
    const auto duplicate = holding.validateScopeEntry(text);
    check(duplicate.state == ScopeEntryValidationState::invalid && !duplicate.value);
    (void)nimbra::scopeEntryKind(value);
    // The name or address stands in the text as typed, in lower case; only an IPv6 address is
    // stored in its canonical spelling.
    const QString address = value.section(u'/', 0, 0);
    if (!nimbra::canonicalIPv6Address(address)) check(text.toLower().contains(address));
  }
  return 0;
}
