#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/Scheduler.h"
#include "platform/UserDefaults.h"

namespace nimbra {

// The consent record of the legal documents, kept in the settings store: the accepted version
// and the moment of acceptance (seconds since 1970). Only the current version counts as consent;
// the record is never cleared.
inline constexpr std::string_view kCurrentLegalVersion = "v1";
inline constexpr std::string_view kLegalConsentAcceptedVersionKey = "Nimbra.legalConsent.acceptedVersion";
inline constexpr std::string_view kLegalConsentAcceptedDateKey = "Nimbra.legalConsent.acceptedDate";

// True exactly when the stored version is the text "v1". Defined here, so a page that shows
// whether the consent is on record needs only this header.
inline bool hasAcceptedCurrentLegalVersion(const UserDefaults& defaults) {
  const std::optional<std::string> version = defaults.stringValue(kLegalConsentAcceptedVersionKey);
  return version && *version == kCurrentLegalVersion;
}
inline bool hasAcceptedCurrentLegalVersion() { return hasAcceptedCurrentLegalVersion(UserDefaults::standard()); }
// Stores "v1", then the moment `now`.
void recordLegalConsent(UserDefaults& defaults, Scheduler::Clock::time_point now);
void recordLegalConsent();

}  // namespace nimbra
