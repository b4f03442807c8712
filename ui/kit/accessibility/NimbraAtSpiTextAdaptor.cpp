#include "ui/kit/accessibility/NimbraAtSpiTextAdaptor.h"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qspiaccessiblebridge_p.h>
#include <qpa/qplatformintegration.h>

#include <memory>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QDBusMessage>

#include "ui/kit/accessibility/NimbraAccessibleText.h"
#include "ui/kit/accessibility/NimbraAtSpiFocus.h"
#include "ui/kit/accessibility/NimbraAtSpiNameChange.h"

namespace nimbra {
namespace {

// The bus's boundary kinds (AtspiTextBoundaryType) whose pieces run from one end to the next.
constexpr uint kWordEnd = 2;
constexpr uint kSentenceEnd = 4;
constexpr uint kLineEnd = 6;

// The bus's granularities (AtspiTextGranularity): the piece at an offset, counted from the starts.
QAccessible::TextBoundaryType boundaryOfGranularity(uint granularity, bool* known) {
  *known = true;
  switch (granularity) {
    case 0: return QAccessible::CharBoundary;
    case 1: return QAccessible::WordBoundary;
    case 2: return QAccessible::SentenceBoundary;
    case 3: return QAccessible::LineBoundary;
    case 4: return QAccessible::ParagraphBoundary;
    default: *known = false; return QAccessible::CharBoundary;
  }
}

// Stands in front of the platform's bridge, when it has one that serves the bus.
void standInFrontOfBridge() {
  QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
  auto* bridge = dynamic_cast<QSpiAccessibleBridge*>(integration ? integration->accessibility() : nullptr);
  if (!bridge) return;
  const QDBusConnection connection = bridge->dBusConnection();
  if (connection.isConnected())
    NimbraAtSpiTextAdaptor::standInFront(connection, QString::fromLatin1(NimbraAtSpiTextAdaptor::kObjectPath));
  // The kit tells name changes on the same connection, with their text, and focus changes.
  NimbraAtSpiNameChange::sendOn(connection);
  NimbraAtSpiFocus::sendOn(connection);
}

// The bridge turns accessibility on once it reaches the bus, and registers its handler right
// after: the stand-in takes its place on the next turn of the event loop.
class BridgeWatch final : public QAccessible::ActivationObserver {
 public:
  void accessibilityActiveChanged(bool active) override {
    if (active && QCoreApplication::instance())
      QMetaObject::invokeMethod(QCoreApplication::instance(), &standInFrontOfBridge, Qt::QueuedConnection);
  }
};

}  // namespace

void NimbraAtSpiTextAdaptor::install() {
  static BridgeWatch watch;
  static const bool installed = [] {
    QAccessible::installActivationObserver(&watch);
    standInFrontOfBridge();
    return true;
  }();
  (void)installed;
}

bool NimbraAtSpiTextAdaptor::standInFront(QDBusConnection connection, const QString& path) {
  QObject* registered = connection.objectRegisteredAt(path);
  if (dynamic_cast<NimbraAtSpiTextAdaptor*>(registered)) return true;
  auto* bridge = qobject_cast<QDBusVirtualObject*>(registered);
  if (!bridge) return false;
  // Owned by the handler it stands in front of, and gone with it.
  std::unique_ptr<NimbraAtSpiTextAdaptor> standIn(new NimbraAtSpiTextAdaptor(bridge, path));
  connection.unregisterObject(path);
  if (connection.registerVirtualObject(path, standIn.get(), QDBusConnection::SubPath)) {
    standIn.release();
    return true;
  }
  connection.registerVirtualObject(path, bridge, QDBusConnection::SubPath);
  return false;
}

NimbraAtSpiTextAdaptor::NimbraAtSpiTextAdaptor(QDBusVirtualObject* bridge, const QString& path)
    : QDBusVirtualObject(bridge), bridge_(bridge), path_(path) {}

QString NimbraAtSpiTextAdaptor::introspect(const QString& path) const {
  return bridge_ ? bridge_->introspect(path) : QString();
}

bool NimbraAtSpiTextAdaptor::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (answer(message, connection)) return true;
  return bridge_ && bridge_->handleMessage(message, connection);
}

bool NimbraAtSpiTextAdaptor::answer(const QDBusMessage& message, const QDBusConnection& connection) const {
  if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != u"org.a11y.atspi.Text") return false;
  const QString member = message.member();
  const bool byGranularity = member == u"GetStringAtOffset";
  NimbraTextBoundaries::Side side = NimbraTextBoundaries::Side::at;
  if (member == u"GetTextBeforeOffset") {
    side = NimbraTextBoundaries::Side::before;
  } else if (member == u"GetTextAfterOffset") {
    side = NimbraTextBoundaries::Side::after;
  } else if (member != u"GetTextAtOffset" && !byGranularity) {
    return false;
  }
  const QList<QVariant> arguments = message.arguments();
  if (arguments.size() != 2) return false;
  QAccessible::TextBoundaryType type = QAccessible::CharBoundary;
  if (byGranularity) {
    bool known = false;
    type = boundaryOfGranularity(arguments[1].toUInt(), &known);
    if (!known) return false;
  } else {
    switch (arguments[1].toUInt()) {
      case kWordEnd: type = QAccessible::WordBoundary; break;
      case kSentenceEnd: type = QAccessible::SentenceBoundary; break;
      case kLineEnd: type = QAccessible::LineBoundary; break;
      default: return false;
    }
  }
  // An object's path is the bridge's path and the object's id.
  const QString path = message.path();
  if (!path.startsWith(path_ + u'/')) return false;
  bool isId = false;
  const QAccessible::Id id = QStringView(path).sliced(path_.size() + 1).toUInt(&isId);
  if (!isId) return false;
  QAccessibleInterface* accessible = QAccessible::accessibleInterface(id);
  if (!accessible || !accessible->isValid()) return false;
  QAccessibleTextInterface* textInterface = accessible->textInterface();
  int start = -1;
  int end = -1;
  // The toolkit's bridge has no answer by granularity: any text gives the piece at the offset
  // counted from the starts, as it answers the start kinds.
  if (byGranularity && textInterface) {
    const QString piece = textInterface->textAtOffset(arguments[0].toInt(), type, &start, &end);
    return connection.send(message.createReply(QVariantList{piece, start, end}));
  }
  const auto* text = dynamic_cast<NimbraAccessibleText*>(textInterface);
  if (!text) return false;
  const QString piece = text->piece(arguments[0].toInt(), type, side, NimbraTextBoundaries::Edge::end, &start, &end);
  return connection.send(message.createReply(QVariantList{piece, start, end}));
}

}  // namespace nimbra
