#include "ui/shell/NimbraLegalConsent.h"

#include <string>

#include "platform/UserDefaults.h"

namespace nimbra {

bool hasAcceptedCurrentLegalVersion(const UserDefaults& defaults) {
  const std::optional<std::string> version = defaults.stringValue(kLegalConsentAcceptedVersionKey);
  return version && *version == kCurrentLegalVersion;
}

bool hasAcceptedCurrentLegalVersion() { return hasAcceptedCurrentLegalVersion(UserDefaults::standard()); }

void recordLegalConsent(UserDefaults& defaults, Scheduler::Clock::time_point now) {
  defaults.set(kLegalConsentAcceptedVersionKey, std::string(kCurrentLegalVersion));
  defaults.set(kLegalConsentAcceptedDateKey, std::chrono::duration<double>(now.time_since_epoch()).count());
}

void recordLegalConsent() { recordLegalConsent(UserDefaults::standard(), Scheduler::Clock::now()); }

}  // namespace nimbra
