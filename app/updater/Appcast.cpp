#include "app/updater/Appcast.h"

#include <QXmlStreamReader>

namespace nimbra {
namespace {

bool isPlain(const QXmlStreamReader& reader, QLatin1String name) {
  return reader.namespaceUri().isEmpty() && reader.name() == name;
}

void readEnclosure(const QXmlStreamReader& reader, AppcastItem& item) {
  if (item.hasEnclosure) return;  // the first enclosure names the archive
  const auto attributes = reader.attributes();
  const QString ours = QString::fromLatin1(kAppcastNamespace);
  item.hasEnclosure = true;
  item.url = attributes.value(QString(), QStringLiteral("url")).toString();
  item.length = attributes.value(QString(), QStringLiteral("length")).toString();
  item.version = attributes.value(ours, QStringLiteral("version")).toString();
  item.displayVersion = attributes.value(ours, QStringLiteral("shortVersionString")).toString();
  item.signature = attributes.value(ours, QStringLiteral("edSignature")).toString();
}

}  // namespace

std::optional<std::vector<AppcastItem>> parseAppcast(const QByteArray& document) {
  if (document.size() > kMaximumAppcastBytes) return std::nullopt;
  QXmlStreamReader reader(document);
  std::vector<AppcastItem> items;
  std::optional<AppcastItem> item;
  bool sawRoot = false;
  bool inChannel = false;
  int depth = 0;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
        return std::nullopt;
      case QXmlStreamReader::StartElement:
        ++depth;
        if (depth == 1) {
          if (!isPlain(reader, QLatin1String("rss"))) return std::nullopt;
          sawRoot = true;
        } else if (depth == 2) {
          inChannel = isPlain(reader, QLatin1String("channel"));
        } else if (depth == 3 && inChannel && isPlain(reader, QLatin1String("item"))) {
          if (items.size() == kMaximumAppcastItems) return std::nullopt;
          item.emplace();
        } else if (depth == 4 && item && isPlain(reader, QLatin1String("title"))) {
          item->title = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
          --depth;  // the title's end tag was read with its text
        } else if (depth == 4 && item && isPlain(reader, QLatin1String("enclosure"))) {
          readEnclosure(reader, *item);
        }
        break;
      case QXmlStreamReader::EndElement:
        if (depth == 3 && item) {
          items.push_back(std::move(*item));
          item.reset();
        } else if (depth == 2) {
          inChannel = false;
        }
        --depth;
        break;
      default:
        break;
    }
  }
  if (reader.hasError() || !sawRoot) return std::nullopt;
  return items;
}

}  // namespace nimbra
