#pragma once

#include <string>

namespace nimbra::bench {

// Sends `connectRequest` (a whole CONNECT head) on the connected socket `fd` and reads the
// proxy's answer: true when it is exactly "HTTP/1.1 200 Connection Established" with no header,
// the reason phrase in any case (proxies differ there). The tunnel's bytes follow on `fd`.
bool openConnectTunnel(int fd, const std::string& connectRequest);

}  // namespace nimbra::bench
