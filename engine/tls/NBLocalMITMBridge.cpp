#include "engine/tls/NBLocalMITMBridge.h"

#include <array>

#include "localization/Localization.h"
#include "engine/tls/RootCertificateAuthority.h"
#include "engine/tls/TlsInterceptionSession.h"
#include "engine/tls/UpstreamTrustEvaluator.h"

namespace nimbra {
namespace {

void setError(NBLocalMITMError* error, int code, std::string message) {
  if (!error) return;
  error->domain = std::string(NBLocalMITMErrorDomain);
  error->code = code;
  error->localizedDescription = std::move(message);
}

}  // namespace

std::optional<std::filesystem::path> NBLocalMITMBridge::prepareCertificateInDirectory(
    const std::filesystem::path& directory, NBLocalMITMError* error) {
  if (directory.empty()) {
    setError(error, NBLocalMITMError::invalidDirectory, localized("证书目录无效。"));
    return std::nullopt;
  }
  std::array<char, kMitmErrorBufferSize> message{};
  if (!nb_tls_mitm_prepare_ca(directory.c_str(), message.data(), message.size())) {
    std::string text(message.data());
    setError(error, NBLocalMITMError::preparationFailed, text.empty() ? localized("无法准备 MITM 根证书。") : text);
    return std::nullopt;
  }
  const auto profile = nb_tls_mitm_profile_path();
  if (!profile || profile->empty()) {
    setError(error, NBLocalMITMError::profilePathUnavailable, localized("证书配置描述文件路径不可用。"));
    return std::nullopt;
  }
  return std::filesystem::path(*profile);
}

void NBLocalMITMBridge::forgetRootCertificate() { nb_tls_mitm_forget_ca(); }

NBLocalMITMBridge::NBLocalMITMBridge(std::string_view host, PlaintextHandler plaintextHandler)
    : NBLocalMITMBridge(host, 0, std::move(plaintextHandler)) {}

NBLocalMITMBridge::NBLocalMITMBridge(std::string_view host, std::uint16_t port, PlaintextHandler plaintextHandler)
    : plaintextHandler_(std::move(plaintextHandler)) {
  const std::string hostText(host);
  session_ = nb_tls_mitm_session_create_for_origin(hostText.c_str(), port, &NBLocalMITMBridge::plaintextCallback, this);
}

NBLocalMITMBridge::~NBLocalMITMBridge() {
  nb_tls_mitm_session_free(session_);
  session_ = nullptr;
}

std::size_t NBLocalMITMBridge::pendingPlaintext(bool fromClient) const {
  return nb_tls_mitm_session_pending_plaintext(session_, fromClient);
}

bool NBLocalMITMBridge::hasFailed() const { return nb_tls_mitm_session_failed(session_); }

void NBLocalMITMBridge::receiveClientData(std::span<const std::uint8_t> data) {
  if (session_ && !data.empty()) nb_tls_mitm_session_feed_client(session_, data.data(), data.size());
}

void NBLocalMITMBridge::receiveServerData(std::span<const std::uint8_t> data) {
  if (session_ && !data.empty()) nb_tls_mitm_session_feed_server(session_, data.data(), data.size());
}

std::vector<std::uint8_t> NBLocalMITMBridge::drainOutputFromClient(bool client) {
  if (!session_) return {};
  std::size_t length = 0;
  const std::uint8_t* pending = client ? nb_tls_mitm_session_peek_client_output(session_, &length)
                                       : nb_tls_mitm_session_peek_server_output(session_, &length);
  if (!pending || length == 0) return {};
  std::vector<std::uint8_t> copy(pending, pending + length);
  if (client) {
    nb_tls_mitm_session_consume_client_output(session_, length);
  } else {
    nb_tls_mitm_session_consume_server_output(session_, length);
  }
  return copy;
}

void NBLocalMITMBridge::deferCertificateIssue() { nb_tls_mitm_session_defer_certificate_issue(session_, true); }

std::optional<std::string> NBLocalMITMBridge::pendingCertificate() const {
  if (const char* name = nb_tls_mitm_session_pending_certificate(session_)) return std::string(name);
  return std::nullopt;
}

void NBLocalMITMBridge::resumeClientHandshake() {
  if (session_) nb_tls_mitm_session_resume_client(session_);
}

void NBLocalMITMBridge::issueCertificate(std::string_view host) {
  const std::string name(host);
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
  if (!nb_tls_mitm_leaf_for_host(name.c_str(), &certificate, &key)) return;
  X509_free(certificate);
  EVP_PKEY_free(key);
}

bool NBLocalMITMBridge::hasCachedCertificate(std::string_view host) { return tls::hasCachedLeaf(host); }

bool NBLocalMITMBridge::upstreamResumed() const { return nb_tls_mitm_session_upstream_resumed(session_); }

bool NBLocalMITMBridge::clientResumed() const { return nb_tls_mitm_session_client_resumed(session_); }

void NBLocalMITMBridge::forgetSessionResumption() { tls::forgetSessionResumption(); }

void NBLocalMITMBridge::loadUpstreamTrustStore() { tls::loadSystemTrustStore(); }

void NBLocalMITMBridge::plaintextCallback(void* context, int direction, const std::uint8_t* bytes, std::uint32_t length) {
  if (!context || !bytes || length == 0) return;
  static_cast<NBLocalMITMBridge*>(context)->handlePlaintext(direction, std::span(bytes, length));
}

void NBLocalMITMBridge::handlePlaintext(int direction, std::span<const std::uint8_t> data) {
  if (plaintextHandler_) plaintextHandler_(direction, data);
}

}  // namespace nimbra
