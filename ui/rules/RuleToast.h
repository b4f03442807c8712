#pragma once

#include <string>

#include <QString>

namespace nimbra {

enum class RuleToastStyle { success, information, warning, error };

// One transient message of the rules page; title and message are already translated.
struct RuleToast {
  std::string id;  // new for every toast shown
  RuleToastStyle style = RuleToastStyle::information;
  QString title;
  QString message;

  friend bool operator==(const RuleToast&, const RuleToast&) = default;
};

}  // namespace nimbra
