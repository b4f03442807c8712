#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra {

// Where the proxy listens, the desktop proxy points and summary records say it ran.
inline constexpr std::string_view kLoopbackAddress = "127.0.0.1";
inline constexpr std::uint16_t kDefaultLocalProxyPort = 8899;

// "127.0.0.1:8899"
inline std::string localProxyAddressText(std::uint16_t port) {
  return std::string(kLoopbackAddress) + ":" + std::to_string(port);
}

// One enabled capture rule, as parsed from the rule text (already lower-cased and validated).
struct LocalProxyRule {
  std::string transport;
  std::string match;
  std::string value;
  std::string action;

  friend bool operator==(const LocalProxyRule&, const LocalProxyRule&) = default;
};

// The settings of one proxy run, copied into the server, the writer and every connection.
struct LocalProxyConfiguration {
  static constexpr std::int64_t kPayloadLimitBytes = 65536;

  std::uint16_t port = kDefaultLocalProxyPort;
  bool enableMITM = false;
  std::vector<std::string> mitmAllowlist;
  std::vector<std::string> mitmBypassList;
  bool redactDecryptedPayloads = false;
  bool rotateCaptureFiles = false;
  bool headerOnlyCapture = false;
  std::uint64_t jsonlLimitBytes = 50ull * 1024 * 1024;
  std::int64_t payloadLimitBytes = kPayloadLimitBytes;
  std::string defaultCaptureAction = "full";
  std::vector<LocalProxyRule> captureRules;
  // How long a peer may take none of what still waits for it once the other side has ended a
  // decrypted connection (counted again from every write that makes progress). Tests shorten it.
  static constexpr std::chrono::milliseconds kDefaultStalledPeerLimit{10000};
  std::chrono::milliseconds stalledPeerLimit = kDefaultStalledPeerLimit;
};

}  // namespace nimbra
