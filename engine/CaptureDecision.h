#pragma once

#include <string>
#include <string_view>

#include "capture_format/CaptureAction.h"
#include "engine/CaptureEventRecord.h"
#include "engine/LocalProxyConfiguration.h"

namespace nimbra {

// The capture action of a connection to `host` (as the client named it): the action of the first
// rule whose transport is "any" or "tcp" and whose match accepts the host, as stored; else the
// configuration's default action. Rules match the host's canonical form (canonicalHost), so every
// spelling that reaches the same place is treated alike.
std::string captureActionForHost(const LocalProxyConfiguration& configuration, std::string_view host);

// How a stored action text acts: exactly "none" and "metadata" have their meaning, anything else
// records in full.
CaptureAction effectiveCaptureAction(std::string_view action);

// Match tests of one rule value against a canonical host (canonicalHost).
bool hostMatchesDomain(std::string_view host, std::string_view value);
bool hostMatchesSuffix(std::string_view host, std::string_view value);
// IPv4 and IPv6 networks with an optional "/prefix"; anything else only by equal text.
bool hostMatchesAddressRange(std::string_view host, std::string_view value);

// The capture type of the byte tunnel: "transport-metadata" under metadata, else "transport" for
// a CONNECT tunnel and "http" for a plain-HTTP connection.
CaptureType tunnelCaptureType(std::string_view action, bool isConnect);

}  // namespace nimbra
