#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace nimbra {

// The update feed is an RSS 2.0 document; each <item> describes one version by its <title> and
// one <enclosure> whose url, length and the attributes of our namespace name the archive:
//
//   <rss version="2.0" xmlns:nimbra="urn:org.nimbra.zorve:updates"><channel>
//     <item><title>Nimbra Zorve 0.2.0</title>
//       <enclosure url="https://…" length="1234" type="application/octet-stream"
//                  nimbra:version="0.2.0" nimbra:shortVersionString="0.2"
//                  nimbra:edSignature="Base64 of the 64-byte Ed25519 signature"/></item>
//   </channel></rss>
inline constexpr char kAppcastNamespace[] = "urn:org.nimbra.zorve:updates";
inline constexpr qsizetype kMaximumAppcastBytes = 1024 * 1024;
inline constexpr std::size_t kMaximumAppcastItems = 256;

// One item as written in the feed; nothing is checked here beyond the document's structure.
struct AppcastItem {
  QString title;
  bool hasEnclosure = false;
  QString url;
  QString length;
  QString version;
  QString displayVersion;
  QString signature;
};

// The items of a feed, or nothing when the document is not well-formed XML, is larger than
// kMaximumAppcastBytes, declares a document type (so no entity is ever expanded), is not an
// <rss> document, or has more than kMaximumAppcastItems items.
std::optional<std::vector<AppcastItem>> parseAppcast(const QByteArray& document);

}  // namespace nimbra
