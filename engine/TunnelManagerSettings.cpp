// The stored settings the tunnel manager reads at capture start, and the configuration built
// from them.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "engine/CaptureRuleParser.h"
#include "engine/TunnelManager.h"
#include "platform/ApplicationDataFolder.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

namespace nimbra {
namespace {

std::optional<std::int64_t> integerFromText(std::string_view text) {
  const std::string copy(trimmed(text));
  if (copy.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(copy.c_str(), &end, 10);
  if (errno != 0 || end == copy.c_str()) return std::nullopt;
  return value;
}

// A stored value read as an integer the way a settings store reads numbers: integers as they
// are, decimals cut toward zero, flags as 0 or 1, texts that begin with a decimal number.
std::optional<std::int64_t> storedInteger(std::string_view key) {
  const auto value = UserDefaults::standard().value(key);
  if (!value) return std::nullopt;
  if (const auto* integer = std::get_if<std::int64_t>(&*value)) return *integer;
  if (const auto* flag = std::get_if<bool>(&*value)) return *flag ? 1 : 0;
  if (const auto* decimal = std::get_if<double>(&*value)) {
    if (!std::isfinite(*decimal) || std::fabs(*decimal) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(*decimal);
  }
  if (const auto* text = std::get_if<std::string>(&*value)) return integerFromText(*text);
  return std::nullopt;
}

// A stored value read as a flag: flags as they are, numbers by being non-zero, texts that
// begin with "y", "t" or a non-zero number. Anything else (absent included) is false.
bool storedFlag(std::string_view key) {
  const auto value = UserDefaults::standard().value(key);
  if (!value) return false;
  if (const auto* flag = std::get_if<bool>(&*value)) return *flag;
  if (const auto* integer = std::get_if<std::int64_t>(&*value)) return *integer != 0;
  if (const auto* decimal = std::get_if<double>(&*value)) return *decimal != 0;
  if (const auto* text = std::get_if<std::string>(&*value)) {
    const auto word = trimmed(*text);
    if (!word.empty() && (asciiToLower(word.front()) == 'y' || asciiToLower(word.front()) == 't')) return true;
    return integerFromText(word).value_or(0) != 0;
  }
  return false;
}

std::vector<std::string> storedList(std::string_view key) {
  return UserDefaults::standard().stringListValue(key).value_or(std::vector<std::string>{});
}

}  // namespace

std::optional<std::filesystem::path> TunnelManager::appGroupContainerURL() {
  const auto container = openAppGroupContainer();
  if (!container.folder) return std::nullopt;
  return container.folder->path();
}

TunnelManager::AppGroupContainer TunnelManager::openAppGroupContainer(const std::optional<std::filesystem::path>& folder) {
  auto opening = folder ? FolderHandle::open(*folder, FolderHandle::Use::privateFolder) : openApplicationDataFolder();
  if (!opening)
    return {std::nullopt, ManagerError::appGroupUnavailable(folder.value_or(applicationDataFolderPath()), std::move(opening.refusal))};
  return {std::move(opening.folder), std::nullopt};
}

std::uint16_t TunnelManager::localProxyPort() {
  const auto port = storedInteger(kPortKey);
  if (!port || *port < 1 || *port > 65535) return kDefaultPort;
  return static_cast<std::uint16_t>(*port);
}

std::string TunnelManager::localProxyAddress() {
  return localProxyAddressText(localProxyPort());
}

bool TunnelManager::isMacOSProxyEnabled() {
  if (!SystemProxyConfigurator::canModifySystemProxy()) return false;
  if (!UserDefaults::standard().contains(kEnableDesktopProxyKey)) return true;
  return storedFlag(kEnableDesktopProxyKey);
}

bool TunnelManager::isCaptureRotationEnabled() {
  if (!UserDefaults::standard().contains(kRotateCaptureFilesKey)) return true;
  return storedFlag(kRotateCaptureFilesKey);
}

TunnelManager::CaptureAction TunnelManager::storedDefaultCaptureAction() {
  const auto name = UserDefaults::standard().stringValue(kDefaultCaptureActionKey);
  if (!name) return CaptureAction::full;
  return captureActionFromString(*name).value_or(CaptureAction::full);
}

void TunnelManager::saveDefaultCaptureAction(CaptureAction action) {
  UserDefaults::standard().set(kDefaultCaptureActionKey, std::string(to_string(action)));
}

SystemProxyConfigurator::Status TunnelManager::systemProxyStatus() {
  return SystemProxyConfigurator::status(kLocalProxyHost, localProxyPort());
}

std::vector<LocalProxyRule> TunnelManager::parseCaptureRules(std::string_view text, std::optional<ManagerError>& error) {
  auto result = nimbra::parseCaptureRules(text);
  if (result.error) {
    error = ManagerError::invalidCaptureRule(result.error->line, result.error->message);
    return {};
  }
  error.reset();
  return std::move(result.rules);
}

TunnelManager::ConfigurationResult TunnelManager::makeConfiguration(std::optional<bool> enableMITM) {
  ConfigurationResult result;
  const std::string ruleText = UserDefaults::standard().stringValue(kCaptureRuleTextKey).value_or(std::string());
  auto rules = parseCaptureRules(ruleText, result.error);
  if (result.error) return result;

  auto& configuration = result.configuration;
  configuration.port = localProxyPort();
  configuration.enableMITM = enableMITM.value_or(storedFlag(kEnableMITMKey));
  configuration.mitmAllowlist = storedList(kMITMAllowlistKey);
  configuration.mitmBypassList = storedList(kMITMBypassListKey);
  configuration.redactDecryptedPayloads = storedFlag(kRedactDecryptedPayloadsKey);
  configuration.rotateCaptureFiles = isCaptureRotationEnabled();
  configuration.headerOnlyCapture = storedFlag(kHeaderOnlyCaptureKey);
  std::int64_t megabytes = storedInteger(kJsonlLimitKey).value_or(0);
  if (megabytes < 1) megabytes = kDefaultJsonlLimitMegabytes;
  megabytes = std::min(megabytes, kLargestJsonlLimitMegabytes);
  configuration.jsonlLimitBytes = static_cast<std::uint64_t>(megabytes) * 1024 * 1024;
  configuration.payloadLimitBytes = LocalProxyConfiguration::kPayloadLimitBytes;
  configuration.defaultCaptureAction = std::string(to_string(storedDefaultCaptureAction()));
  configuration.captureRules = std::move(rules);
  return result;
}

}  // namespace nimbra
