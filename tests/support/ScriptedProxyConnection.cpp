#include "tests/support/ScriptedProxyConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <type_traits>
#include <utility>

namespace nimbra::testing {
namespace {

std::string_view nameOf(ProxySide side) { return side == ProxySide::client ? "client" : "upstream"; }

std::string_view textOf(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void append(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

std::string durationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + "s";
  return std::to_string(duration.count()) + "ms";
}

// "10.0.0.1 [::1]" as addresses without ports.
std::vector<sockaddr_storage> addressesOf(std::string_view text) {
  std::vector<sockaddr_storage> addresses;
  std::istringstream words{std::string(text)};
  for (std::string word; words >> word;) {
    sockaddr_storage storage{};
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET, word.c_str(), &v4.sin_addr) == 1) {
      v4.sin_family = AF_INET;
      std::memcpy(&storage, &v4, sizeof v4);
    } else if (inet_pton(AF_INET6, word.c_str(), &v6.sin6_addr) == 1) {
      v6.sin6_family = AF_INET6;
      std::memcpy(&storage, &v6, sizeof v6);
    }
    addresses.push_back(storage);
  }
  return addresses;
}

}  // namespace

std::string shown(std::string_view bytes) {
  constexpr std::size_t kShownLimit = 160;
  std::string text;
  auto show = [&text](std::string_view part) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : part) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '\r') {
        text += "\\r";
      } else if (c == '\n') {
        text += "\\n";
      } else if (u >= 0x20 && u < 0x7F) {
        text += c;
      } else {
        text += "\\x";
        text += kHex[u >> 4];
        text += kHex[u & 15];
      }
    }
  };
  if (bytes.size() <= kShownLimit) {
    show(bytes);
  } else {
    show(bytes.substr(0, kShownLimit / 2));
    text += "…(" + std::to_string(bytes.size()) + " bytes)…";
    show(bytes.substr(bytes.size() - kShownLimit / 2));
  }
  return text;
}

void PassingBridge::receiveClientData(std::span<const std::uint8_t> data) {
  if (failed_ || textOf(data).find('#') != std::string_view::npos) {
    failed_ = true;
    return;
  }
  if (helloComplete_) return append(toServer_, data);
  append(hello_, data);
  const std::string_view hello = textOf(hello_);
  const auto end = hello.find('\n');
  if (end == std::string_view::npos) return;
  helloComplete_ = true;
  if (const auto name = hello.substr(0, end).find("NAME:"); name != std::string_view::npos) {
    const std::string_view rest = hello.substr(name + 5, end - name - 5);
    certificate_ = std::string(rest.substr(0, rest.find(' ')));
    return;
  }
  resumeClientHandshake();
}

void PassingBridge::receiveServerData(std::span<const std::uint8_t> data) {
  if (failed_ || textOf(data).find('#') != std::string_view::npos) {
    failed_ = true;
    return;
  }
  append(toClient_, data);
}

void PassingBridge::resumeClientHandshake() {
  certificate_.reset();
  append(toServer_, hello_);
  hello_.clear();
}

ScriptedProxyConnection::ScriptedProxyConnection(LocalProxyConfiguration configuration, std::size_t piece)
    : machine_(std::make_shared<const LocalProxyConfiguration>(std::move(configuration))), piece_(std::max<std::size_t>(piece, 1)) {
  handle(ProxyEvent::Started{});
  settle();
}

std::string ScriptedProxyConnection::recorded(CaptureDirection direction) const {
  const auto found = records_.find(direction);
  return found == records_.end() ? std::string() : found->second;
}

void ScriptedProxyConnection::run(const ProxyScriptStep& step) {
  using Kind = ProxyScriptStep::Kind;
  if (closed_) return;  // the peers' bytes and the surroundings' answers go nowhere
  Peer& client = peer(ProxySide::client);
  Peer& upstream = peer(ProxySide::upstream);
  switch (step.kind) {
    case Kind::clientSends: client.queued += step.text; break;
    case Kind::clientEnds: client.ends = true; break;
    case Kind::clientFails: client.ends = client.fails = true; break;
    case Kind::upstreamSends: upstream.queued += step.text; break;
    case Kind::upstreamEnds: upstream.ends = true; break;
    case Kind::upstreamFails: upstream.ends = upstream.fails = true; break;
    case Kind::timeOut:
      if (armed_) {
        armed_.reset();
        handle(ProxyEvent::TimedOut{});
      }
      break;
    case Kind::lookupAnswers:
      if (!lookingUp_) return fault("a lookup answer nobody asked for");
      lookingUp_ = false;
      handle(ProxyEvent::LookedUp{addressesOf(step.text)});
      break;
    case Kind::connectSucceeds:
    case Kind::connectFails:
      if (!connecting_) return fault("a connect result nobody asked for");
      connecting_ = false;
      handle(ProxyEvent::ConnectFinished{step.kind == Kind::connectSucceeds});
      break;
    case Kind::interceptionReady:
      if (!preparingInterception_) return fault("a bridge nobody asked for");
      preparingInterception_ = false;
      if (!step.text.empty()) bridge_ = std::make_shared<PassingBridge>();
      handle(ProxyEvent::InterceptionReady{step.text.empty() ? nullptr : bridge_});
      break;
    case Kind::certificateIssued:
      if (!issuingCertificate_) return fault("a certificate nobody asked for");
      issuingCertificate_ = false;
      handle(ProxyEvent::CertificateIssued{});
      break;
    case Kind::stop: handle(ProxyEvent::Stopped{}); break;
    case Kind::stallWrites: peer(step.side).writesStall = true; break;
    case Kind::releaseWrites: peer(step.side).writesStall = false; break;
    case Kind::writeProgresses:
      if (peer(step.side).writing) handle(ProxyEvent::WriteProgressed{step.side});
      break;
    case Kind::clientEndsEarly: handle(ProxyEvent::ClientEndedEarly{step.text == "failed"}); break;
  }
  settle();
}

void ScriptedProxyConnection::settle() {
  for (bool delivered = true; delivered && !closed_;) {
    delivered = false;
    for (const ProxySide side : {ProxySide::client, ProxySide::upstream}) {
      Peer& p = peer(side);
      if (p.writing && !p.writesStall) {
        p.writing = false;
        handle(ProxyEvent::Written{side, false});
        delivered = true;
        break;
      }
    }
    if (delivered) continue;
    for (const ProxySide side : {ProxySide::client, ProxySide::upstream}) {
      Peer& p = peer(side);
      const std::size_t available = p.queued.size() - p.readFrom;
      if (!p.pendingRead || (available == 0 && !p.ends)) continue;
      const std::size_t maxBytes = *p.pendingRead;
      p.pendingRead.reset();
      if (available == 0) {
        handle(ProxyEvent::ReadEnded{side, p.fails});
      } else {
        const std::size_t count = std::min({piece_, maxBytes, available});
        p.lastRead.assign(p.queued, p.readFrom, count);
        p.readFrom += count;
        if (p.readFrom == p.queued.size()) {
          p.queued.clear();
          p.readFrom = 0;
        }
        handle(ProxyEvent::BytesRead{side, p.lastRead});
      }
      delivered = true;
      break;
    }
  }
}

void ScriptedProxyConnection::handle(const ProxyConnectionEvent& event) {
  if (closed_) return fault("an event after the close");
  for (const auto& command : machine_.handle(event)) carryOut(command);
  // Whatever came before, a lookup or a connect attempt that is waited for has its time limit.
  if (closed_) return;
  if (lookingUp_ && armed_ != ProxyDeadline::lookup) fault("a lookup without its time limit");
  if (connecting_ && armed_ != ProxyDeadline::connectAttempt) fault("a connect attempt without its time limit");
}

void ScriptedProxyConnection::log(std::string line) {
  transcript_.push_back(std::move(line));
  lastWriteLine_.reset();
}

void ScriptedProxyConnection::carryOut(const ProxyConnectionCommand& command) {
  if (closed_) return fault("a command after the close: " + describe(command));
  std::visit(
      [&](const auto& c) {
        using Command = std::decay_t<decltype(c)>;
        using namespace ProxyCommand;
        if constexpr (std::is_same_v<Command, Read>) {
          Peer& p = peer(c.side);
          if (p.pendingRead) fault("a second read of the " + std::string(nameOf(c.side)));
          if (c.maxBytes == 0 || c.maxBytes > ProxyConnectionMachine::kUnrecordedRelayReadLimitBytes) {
            fault("a read of " + std::to_string(c.maxBytes) + " bytes");
          }
          p.pendingRead = c.maxBytes;
          p.readSizes.push_back(c.maxBytes);
        } else if constexpr (std::is_same_v<Command, Write>) {
          Peer& p = peer(c.side);
          if (p.writing) fault("a second write to the " + std::string(nameOf(c.side)));
          if (c.bytes.empty()) fault("an empty write");
          if (c.side == ProxySide::upstream && !capturing_) fault("bytes for an upstream not connected");
          p.writing = true;
          p.received += c.bytes;
          if (lastWriteLine_ == c.side) {
            transcript_.back() += shown(c.bytes);
          } else {
            log(std::string(nameOf(c.side)) + " <- " + shown(c.bytes));
            lastWriteLine_ = c.side;
          }
        } else if constexpr (std::is_same_v<Command, Record>) {
          if (!capturing_) fault("a record before the capture began");
          if (c.bytes.empty() || c.bytes.size() > static_cast<std::size_t>(LocalProxyConfiguration::kPayloadLimitBytes)) {
            fault("a record of " + std::to_string(c.bytes.size()) + " bytes");
          }
          records_[c.direction] += c.bytes;
          if (std::find(recordedTypes_.begin(), recordedTypes_.end(), c.captureType) == recordedTypes_.end()) {
            recordedTypes_.push_back(c.captureType);
          }
        } else if constexpr (std::is_same_v<Command, RecordHead>) {
          if (!capturing_) fault("a head record before the capture began");
          log("record head " + shown(c.head));
        } else if constexpr (std::is_same_v<Command, ArmTimer>) {
          const bool again = armed_ == c.deadline && armedFor_ == c.after;
          ++timerArmings_;
          armed_ = c.deadline;
          armedFor_ = c.after;
          if (!again) log("arm " + std::string(to_string(c.deadline)) + " " + durationText(c.after));
        } else if constexpr (std::is_same_v<Command, CancelTimer>) {
          if (!armed_) fault("a cancel of no timer");
          armed_.reset();
          log("cancel timer");
        } else {
          if constexpr (std::is_same_v<Command, LookUp>) lookingUp_ = true;
          if constexpr (std::is_same_v<Command, CancelLookup>) lookingUp_ = false;
          if constexpr (std::is_same_v<Command, Connect>) connecting_ = true;
          if constexpr (std::is_same_v<Command, CloseUpstream>) connecting_ = false;
          if constexpr (std::is_same_v<Command, BeginCapture>) capturing_ = true;
          if constexpr (std::is_same_v<Command, StartInterception>) preparingInterception_ = true;
          if constexpr (std::is_same_v<Command, IssueCertificate>) issuingCertificate_ = true;
          if constexpr (std::is_same_v<Command, Close>) {
            closed_ = true;
            armed_.reset();
          }
          log(describe(command));
        }
      },
      command);
}

}  // namespace nimbra::testing
