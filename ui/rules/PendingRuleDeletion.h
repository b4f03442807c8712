#pragma once

#include <string>

#include <QString>

namespace nimbra {

// The rule awaiting confirmation of its deletion.
struct PendingRuleDeletion {
  std::string id;
  QString description;  // the protocol upper-cased, a blank, the value: "TCP example.com"

  friend bool operator==(const PendingRuleDeletion&, const PendingRuleDeletion&) = default;
};

}  // namespace nimbra
