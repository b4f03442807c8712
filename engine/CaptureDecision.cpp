#include "engine/CaptureDecision.h"

namespace nimbra {

std::string captureActionForHost(const LocalProxyConfiguration& configuration, std::string_view) {
  return configuration.defaultCaptureAction;
}
CaptureAction effectiveCaptureAction(std::string_view) { return CaptureAction::full; }
bool hostMatchesDomain(std::string_view, std::string_view) { return false; }
bool hostMatchesSuffix(std::string_view, std::string_view) { return false; }
bool hostMatchesAddressRange(std::string_view, std::string_view) { return false; }
CaptureType tunnelCaptureType(std::string_view, bool isConnect) { return isConnect ? CaptureType::transport : CaptureType::http; }

}  // namespace nimbra
