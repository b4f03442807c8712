#pragma once

#include <optional>
#include <string_view>

#include <QString>
#include <QStringList>

#include "ui/certificates/ScopeMode.h"

namespace nimbra {

enum class ScopeEntryValidationState { prompt, valid, invalid };

// What the scope add editor shows for its text: the entry to store (present exactly when the
// state is `valid`) and a one-line hint, already in the interface language.
struct ScopeEntryValidation {
  std::optional<QString> value;
  QString message;
  ScopeEntryValidationState state = ScopeEntryValidationState::prompt;

  friend bool operator==(const ScopeEntryValidation&, const ScopeEntryValidation&) = default;
};

// Judges a typed decryption scope entry: a domain, a wildcard domain, one IPv4 or IPv6 address,
// a CIDR range, or a URL, path or host with a port from which a host is taken. Entries are
// normalized to the form the engine matches (lowercase names, "address/32" and "address/128"
// for single addresses, IPv6 in its compressed lowercase form) so that the duplicate test,
// which compares stored texts, sees one spelling per entry. The host of a URL, a path or a host
// with a port is judged as it was typed, never as a URL parser reads it (a parser takes
// "010.0.0.1" for 8.0.0.1): an entry names the host the user named, or is refused. Nothing is
// stored here.
class ScopeEntryValidator {
 public:
  // `currentScopeList` is the selected mode's list, searched for duplicates.
  ScopeEntryValidator(ScopeMode mode, QStringList currentScopeList);

  ScopeEntryValidation validateScopeEntry(const QString& text) const;
  // A host taken out of a URL, a path or a host with a port; `sourceWordKey` says which
  // ("网址", "地址" or "主机地址").
  ScopeEntryValidation recognizeScopeHost(const QString& host, std::string_view sourceWordKey) const;
  // "address/prefix".
  ScopeEntryValidation validateScopeCIDR(const QString& text) const;
  // One address, stored with the family's full prefix length.
  ScopeEntryValidation validateScopeAddress(const QString& address, int prefixLength, const QString& family) const;
  // Why digits and dots are no IPv4 address; always `invalid`.
  static ScopeEntryValidation diagnoseIPv4Entry(const QString& text);
  bool scopeListContainsEntry(const QString& value) const;

 private:
  ScopeEntryValidation validate(const QString& text, int depth) const;
  ScopeEntryValidation recognize(const QString& host, std::string_view sourceWordKey, int depth) const;
  ScopeEntryValidation validateDomain(const QString& trimmedText) const;

  ScopeMode mode_;
  QStringList list_;
};

// The kind tag of a stored entry: "IP" for a single address (a.b.c.d/32, x::y/128), the
// localized "网段" for any other range, the localized "域名" for everything else.
QString scopeEntryKind(const QString& entry);

// The text forms of the address parsers the validator uses: the strict dotted quad (no leading
// zeros) and the standard IPv6 forms. None when the text is no address of that family.
std::optional<QString> canonicalIPv4Address(const QString& text);
std::optional<QString> canonicalIPv6Address(const QString& text);

}  // namespace nimbra
