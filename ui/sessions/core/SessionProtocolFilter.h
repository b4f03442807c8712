#pragma once

#include <array>
#include <string_view>

#include "localization/Localization.h"
#include "records/CaptureSession.h"

namespace nimbra {

// The protocol filters of the session list, in the order of its filter bar. The names are the
// filters' identities and their label keys at once.
inline constexpr std::string_view kAllSessionsFilter = localizationKey("全部");
inline constexpr std::string_view kHTTPSessionsFilter = localizationKey("HTTP");
inline constexpr std::string_view kHTTPSSessionsFilter = localizationKey("HTTPS");
inline constexpr std::string_view kHTTPSPlaintextSessionsFilter = localizationKey("HTTPS 明文");
inline constexpr std::array<std::string_view, 4> kSessionProtocolFilters = {
    kAllSessionsFilter, kHTTPSessionsFilter, kHTTPSSessionsFilter, kHTTPSPlaintextSessionsFilter};

// What a session is as far as the list's protocol badge and filters go. Only the decryption
// flag, the capture type and the port decide: an undecrypted connection to port 443 counts as
// HTTPS and any other undecrypted one as HTTP, whatever its bytes hold.
enum class SessionProtocolClass { http, https, httpsPlaintext };

SessionProtocolClass sessionProtocolClass(const CaptureSession& session);

// Whether the session is listed under the filter; a name that is not one of the four lists
// every session.
bool sessionPassesProtocolFilter(const CaptureSession& session, std::string_view filter);

}  // namespace nimbra
