#include "ui/sessions/payload/SvgReferenceCheck.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace nimbra {

namespace {

bool isInternalReference(QStringView value) {
  const QStringView reference = value.trimmed();
  return reference.startsWith(u'#') || reference.startsWith(u"data:", Qt::CaseInsensitive);
}

// Style text may point outside with url(...) or @import; only url(#fragment) and data: stay inside.
bool styleLeavesDocument(QStringView style) {
  static const QRegularExpression url(QStringLiteral(R"(url\s*\(\s*['"]?\s*([^'")\s]*))"),
                                      QRegularExpression::CaseInsensitiveOption);
  if (style.contains(u"@import", Qt::CaseInsensitive)) return true;
  auto it = url.globalMatch(style);
  while (it.hasNext()) {
    const auto match = it.next();
    if (!isInternalReference(match.capturedView(1))) return true;
  }
  return false;
}

}  // namespace

bool svgReferencesOutsideItself(const QByteArray& svg) {
  QXmlStreamReader reader(svg);
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
        if (!reader.entityDeclarations().isEmpty() || !reader.notationDeclarations().isEmpty()) return true;
        break;
      case QXmlStreamReader::EntityReference:
        return true;
      case QXmlStreamReader::ProcessingInstruction:
        if (reader.processingInstructionTarget().compare(u"xml-stylesheet", Qt::CaseInsensitive) == 0) return true;
        break;
      case QXmlStreamReader::StartElement:
        for (const auto& attribute : reader.attributes()) {
          const QStringView name = attribute.name();
          if (name.compare(u"href", Qt::CaseInsensitive) == 0 || name.compare(u"src", Qt::CaseInsensitive) == 0) {
            if (!isInternalReference(attribute.value())) return true;
          } else if (styleLeavesDocument(attribute.value())) {
            return true;
          }
        }
        break;
      case QXmlStreamReader::Characters:
        if (styleLeavesDocument(reader.text())) return true;
        break;
      default:
        break;
    }
  }
  return reader.hasError();
}

}  // namespace nimbra
