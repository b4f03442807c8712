#include "app/NimbraLegalConsent.h"

#include <string>

namespace nimbra {

void recordLegalConsent(UserDefaults& defaults, Scheduler::Clock::time_point now) {
  defaults.set(kLegalConsentAcceptedVersionKey, std::string(kCurrentLegalVersion));
  defaults.set(kLegalConsentAcceptedDateKey, std::chrono::duration<double>(now.time_since_epoch()).count());
}

void recordLegalConsent() { recordLegalConsent(UserDefaults::standard(), Scheduler::Clock::now()); }

}  // namespace nimbra
