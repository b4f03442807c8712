#pragma once

#include <string>
#include <string_view>

#include "engine/LocalProxyConfiguration.h"

namespace nimbra {

// True when `host` is `entry` or lies below it ("api.example.com" under "example.com"), or when
// the entry is an address range "address/length" and the host is an IP literal inside it. The
// host is compared in its canonical form and the entry as a normalized host pattern, the forms
// the capture rules use too (HostPattern.h).
bool interceptionEntryMatches(std::string_view entry, std::string_view host);

// Whether a CONNECT to `host` is decrypted: decryption on, the host on no bypass entry (the bypass
// list wins), and on an allow-list entry unless the allow-list is empty.
bool shouldInterceptHost(const LocalProxyConfiguration& configuration, std::string_view host);

}  // namespace nimbra
