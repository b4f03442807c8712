#include "app/updater/UpdateSelection.h"

#include <algorithm>
#include <optional>

#include "app/QtLocalized.h"
#include "app/updater/UpdateVersion.h"
#include "platform/Base64.h"

namespace nimbra {
namespace {

std::optional<std::vector<std::uint32_t>> versionOf(const QString& text) {
  const QByteArray latin = text.toLatin1();
  if (latin.size() != text.size()) return std::nullopt;
  return parseUpdateVersion(std::string_view(latin.constData(), static_cast<std::size_t>(latin.size())));
}

std::optional<std::int64_t> lengthOf(const QString& text) {
  if (text.isEmpty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value;
}

UpdateSelection describe(const AppcastItem& item, const QString& currentVersion) {
  // Only an address written with the exact scheme is fetched; QUrl would lower "HTTPS" first.
  const QUrl archive(item.url, QUrl::StrictMode);
  if (!item.url.startsWith(QLatin1String("https://")) || !archive.isValid() || archive.host().isEmpty() ||
      !archive.userInfo().isEmpty())
    return UnusableUpdate{qt::localized("更新清单中的下载地址不是有效的 HTTPS 地址。")};
  const auto bytes = lengthOf(item.length);
  if (!bytes || *bytes <= 0 || *bytes > kMaximumArchiveBytes)
    return UnusableUpdate{qt::localized("更新清单中的文件大小缺失或超出上限。")};
  const QByteArray signatureText = item.signature.toLatin1();
  const auto signature = base64Decode(std::string_view(signatureText.constData(), static_cast<std::size_t>(signatureText.size())));
  if (signatureText.size() != item.signature.size() || !signature || signature->size() != 64)
    return UnusableUpdate{qt::localized("更新清单中的签名缺失或格式无效。")};
  SelectedUpdate selected;
  selected.offer.version = item.version;
  selected.offer.displayVersion = item.displayVersion.trimmed().isEmpty() ? item.version : item.displayVersion.trimmed();
  selected.offer.currentVersion = currentVersion;
  selected.offer.archiveBytes = *bytes;
  selected.archive = archive;
  selected.bytes = *bytes;
  std::copy(signature->begin(), signature->end(), selected.signature.begin());
  return selected;
}

}  // namespace

UpdateSelection selectUpdate(const std::vector<AppcastItem>& items, const QString& currentVersion) {
  const auto current = versionOf(currentVersion);
  if (!current) return NoNewerVersion{};
  const AppcastItem* newest = nullptr;
  std::vector<std::uint32_t> newestVersion = *current;
  for (const auto& item : items) {
    if (!item.hasEnclosure) continue;
    const auto version = versionOf(item.version);
    if (!version || compareUpdateVersions(*version, newestVersion) <= 0) continue;
    newest = &item;
    newestVersion = *version;
  }
  if (!newest) return NoNewerVersion{};
  return describe(*newest, currentVersion);
}

}  // namespace nimbra
