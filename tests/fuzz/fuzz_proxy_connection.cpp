// The proxy connection's machine under random scripts of what its peers and surroundings do: bytes
// and ends from either side (also seen early, while the upstream is reached), writes in part,
// time-outs, lookup and connect results, the bridge, stalled writes,
// the proxy stopping. Whatever the script, the machine must not crash, must ask only what it may
// (one read and one write per side at a time, nothing for an upstream before it is connected,
// reads and records within their limits, nothing after its close: ScriptedProxyConnection checks
// every command), and once both peers have ended and every time limit has run out it must be
// closed.
//
// Input: a byte choosing the read size, a byte choosing decryption and the capture action, then
// steps, each a byte choosing what happens and, for bytes sent, a length byte and that many bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/ScriptedProxyConnection.h"

namespace {

using nimbra::ProxySide;
using nimbra::testing::ProxyScriptStep;
using nimbra::testing::ScriptedProxyConnection;
namespace script = nimbra::testing::script;

constexpr std::size_t kPieces[] = {1, 2, 3, 7, 64, 4096, std::size_t{1} << 20};
constexpr const char* kActions[] = {"full", "metadata", "none", "full"};
constexpr const char* kAddresses[] = {"", "10.0.0.1", "10.0.0.1 10.0.0.2", "127.0.0.1", "::1 10.0.0.3"};
// All bytes sent in one script at most: past the head limit, and no further. Small reads take
// fewer, so that no input makes more than about as many reads, and none runs for long.
constexpr std::size_t kSentLimitBytes = 320 * 1024;
constexpr std::size_t kReadLimit = 16 * 1024;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}
  bool empty() const { return bytes_.empty(); }
  std::uint8_t next() {
    if (bytes_.empty()) return 0;
    const auto byte = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return byte;
  }
  std::string take(std::size_t count) {
    const std::string_view taken = bytes_.substr(0, count);
    bytes_.remove_prefix(taken.size());
    return std::string(taken);
  }

 private:
  std::string_view bytes_;
};

void require(bool holds) {
  if (!holds) std::abort();
}

// Runs a step only when the machine waits for it, as the real surroundings would.
void runStep(ScriptedProxyConnection& connection, Input& input, std::size_t& sent, std::size_t sendLimit) {
  const std::uint8_t choice = input.next();
  const ProxySide side = choice & 0x80 ? ProxySide::upstream : ProxySide::client;
  switch (choice % 16) {
    case 0:
    case 1: {
      std::string bytes = input.take(input.next());
      if (choice % 16 == 1) bytes = std::string(std::size_t{input.next()} * 1024, bytes.empty() ? 'x' : bytes[0]);
      if (sent + bytes.size() > sendLimit) return;
      sent += bytes.size();
      return connection.run(side == ProxySide::client ? script::clientSends(std::move(bytes))
                                                      : script::upstreamSends(std::move(bytes)));
    }
    case 2: return connection.run(side == ProxySide::client ? script::clientEnds() : script::upstreamEnds());
    case 3: return connection.run(side == ProxySide::client ? script::clientFails() : script::upstreamFails());
    case 4:
    case 5: return connection.run(script::timeOut());
    case 6:
      if (connection.awaitsLookup()) connection.run(script::lookupAnswers(kAddresses[input.next() % 5]));
      return;
    case 7:
    case 8:
      if (connection.awaitsConnect()) connection.run(choice % 16 == 7 ? script::connectSucceeds() : script::connectFails());
      return;
    case 9:
      if (connection.awaitsBridge()) connection.run(script::interceptionReady(choice & 0x40));
      return;
    case 10:
      if (connection.awaitsCertificate()) connection.run(script::certificateIssued());
      return;
    case 11:
    case 12: return connection.run(script::stallWrites(side));
    case 13: return connection.run(script::releaseWrites(side));
    case 14:
      if (choice == 14) connection.run(script::stop());  // rarely: it ends everything at once
      return;
    case 15:
      if (choice & 0x40) return connection.run(script::clientEndsEarly(choice & 0x20));
      return connection.run(script::writeProgresses(side));
    default: return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  const std::size_t piece = kPieces[input.next() % 7];
  const std::uint8_t options = input.next();
  nimbra::LocalProxyConfiguration configuration;
  configuration.enableMITM = options & 1;
  configuration.defaultCaptureAction = kActions[(options >> 1) % 4];
  ScriptedProxyConnection connection(configuration, piece);

  std::size_t sent = 0;
  const std::size_t sendLimit = std::min(kSentLimitBytes, kReadLimit * piece);
  while (!input.empty()) runStep(connection, input, sent, sendLimit);

  // Both peers end, nothing stalls, and the surroundings answer or time out: the connection ends.
  for (int round = 0; round < 8 && !connection.isClosed(); ++round) {
    connection.run({script::releaseWrites(ProxySide::client), script::releaseWrites(ProxySide::upstream),
                    script::clientEnds(), script::upstreamEnds()});
    if (connection.awaitsBridge()) connection.run(script::interceptionReady(false));
    if (connection.awaitsCertificate()) connection.run(script::certificateIssued());
    connection.run(script::timeOut());
  }
  require(connection.isClosed());
  require(connection.faults().empty());
  return 0;
}
