#include "app/updater/UpdaterConfiguration.h"

#include <algorithm>

#include "platform/Base64.h"

namespace nimbra {

std::optional<QUrl> validatedFeedAddress(std::string_view text) {
  // QUrl lowers the scheme's case, so the exact scheme is checked on the text as written.
  constexpr std::string_view kPrefix = "https://";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  // An "@" in the authority names a user, even an empty one QUrl would not report.
  const auto authority = text.substr(kPrefix.size(), text.find_first_of("/?#", kPrefix.size()) - kPrefix.size());
  if (!url.userInfo().isEmpty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  return url;
}

std::optional<std::array<std::uint8_t, 32>> decodedPublicSigningKey(std::string_view base64) {
  const auto bytes = base64Decode(base64);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  std::array<std::uint8_t, 32> key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

}  // namespace nimbra
