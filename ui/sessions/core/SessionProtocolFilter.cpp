#include "ui/sessions/core/SessionProtocolFilter.h"

#include "records/CaptureEvent.h"

namespace nimbra {

namespace {
constexpr std::int64_t kHTTPSPort = 443;
}  // namespace

SessionProtocolClass sessionProtocolClass(const CaptureSession& session) {
  if (session.decrypted || session.captureType == to_string(CaptureType::httpsPlaintext))
    return SessionProtocolClass::httpsPlaintext;
  return session.port == kHTTPSPort ? SessionProtocolClass::https : SessionProtocolClass::http;
}

bool sessionPassesProtocolFilter(const CaptureSession& session, std::string_view filter) {
  if (filter == kHTTPSessionsFilter) return sessionProtocolClass(session) == SessionProtocolClass::http;
  if (filter == kHTTPSSessionsFilter) return sessionProtocolClass(session) == SessionProtocolClass::https;
  if (filter == kHTTPSPlaintextSessionsFilter) return sessionProtocolClass(session) == SessionProtocolClass::httpsPlaintext;
  return true;
}

}  // namespace nimbra
