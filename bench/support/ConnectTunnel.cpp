#include "bench/support/ConnectTunnel.h"

#include <sys/socket.h>

#include <string_view>

#include "platform/Text.h"
#include "tests/support/LoopbackClient.h"

namespace nimbra::bench {

bool openConnectTunnel(int fd, const std::string& connectRequest) {
  constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection Established\r\n\r\n";
  std::string answer(kEstablished.size(), '\0');
  return testing::sendAll(fd, connectRequest) &&
         ::recv(fd, answer.data(), answer.size(), MSG_WAITALL) == static_cast<ssize_t>(answer.size()) &&
         asciiCaseInsensitiveEqual(answer, kEstablished);
}

}  // namespace nimbra::bench
