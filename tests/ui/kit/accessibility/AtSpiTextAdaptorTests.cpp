// What a screen reader is given on the desktop's bus when it asks a text for a word, a sentence or
// a line up to its end: the kit's stand-in answers those questions in front of the toolkit's
// bridge, and every other message reaches the bridge as it was sent. A private peer-to-peer bus
// carries the questions, as the accessibility bus does.
#include <gtest/gtest.h>

#include <optional>

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>

#include "tests/support/ui/AccessibleTextQuestions.h"
#include "tests/support/ui/PeerDBusConnection.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAtSpiTextAdaptor.h"

namespace nimbra {
namespace {

// The bus's boundary kinds (AtspiTextBoundaryType).
constexpr uint kWordStart = 1;
constexpr uint kWordEnd = 2;
constexpr uint kSentenceEnd = 4;
constexpr uint kLineStart = 5;
constexpr uint kLineEnd = 6;
// The bus's granularities (AtspiTextGranularity).
constexpr uint kCharacter = 0;
constexpr uint kWord = 1;
constexpr uint kSentence = 2;
constexpr uint kLine = 3;
constexpr uint kParagraph = 4;

const QString kPath = QStringLiteral("/org/a11y/atspi/accessible");

// In place of the toolkit's bridge: answers every text question with a mark and keeps its
// members; the bus's own questions (introspection) it leaves to the connection, as the bridge does.
class Bridge final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override {
    return QStringLiteral("  <interface name=\"org.a11y.atspi.Text\"/>\n");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != u"org.a11y.atspi.Text") return false;
    members << message.member();
    return connection.send(message.createReply(QVariantList{QStringLiteral("from the bridge"), -7, -7}));
  }
  QStringList members;
};

struct Answer {
  QString text;
  int start = -1;
  int end = -1;
  friend bool operator==(const Answer&, const Answer&) = default;
};
std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  return out << '"' << answer.text.toStdString() << "\" " << answer.start << ".." << answer.end;
}

class AtSpiTextAdaptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installNimbraAccessibility();
    peer.emplace(QStringLiteral("nimbra-atspi-client"));
    ASSERT_TRUE(peer->isConnected()) << peer->error().toStdString();
    ASSERT_TRUE(peer->served().registerVirtualObject(kPath, &bridge, QDBusConnection::SubPath));
  }
  void TearDown() override {
    if (peer && peer->isConnected()) peer->served().unregisterObject(kPath);
    peer.reset();
  }

  QDBusMessage call(const QString& path, const QString& member, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(QString(), path, QStringLiteral("org.a11y.atspi.Text"), member);
    message.setArguments(arguments);
    return peer->client().call(message, QDBus::BlockWithGui, 10000);
  }
  Answer ask(const QString& path, const QString& member, int offset, uint kind) {
    const QDBusMessage reply = call(path, member, {offset, kind});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 3) return {reply.errorMessage()};
    return {reply.arguments()[0].toString(), reply.arguments()[1].toInt(), reply.arguments()[2].toInt()};
  }
  static QString pathOf(QWidget* widget) {
    return kPath + u'/' + QString::number(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
  }

  std::optional<testing::PeerDBusConnection> peer;
  Bridge bridge;
};

TEST_F(AtSpiTextAdaptorTest, TheEndKindsOfAKitTextAreAnsweredFromThePiecesEnds) {
  ASSERT_TRUE(NimbraAtSpiTextAdaptor::standInFront(peer->served(), kPath));
  EXPECT_TRUE(NimbraAtSpiTextAdaptor::standInFront(peer->served(), kPath)) << "a second stand-in is the first";
  QLineEdit field(QStringLiteral("Hi there. X-Trace-Id: abc"));
  field.show();
  const QString path = pathOf(&field);

  const QString at = QStringLiteral("GetTextAtOffset");
  const QString before = QStringLiteral("GetTextBeforeOffset");
  const QString after = QStringLiteral("GetTextAfterOffset");
  EXPECT_EQ(ask(path, at, 1, kWordEnd), (Answer{"Hi", 0, 2}));
  EXPECT_EQ(ask(path, at, 2, kWordEnd), (Answer{"Hi", 0, 2})) << "the word that ends at the offset";
  EXPECT_EQ(ask(path, at, 3, kWordEnd), (Answer{" there", 2, 8}));
  EXPECT_EQ(ask(path, at, 21, kWordEnd), (Answer{":", 20, 21}));
  EXPECT_EQ(ask(path, before, 4, kWordEnd), (Answer{"Hi", 0, 2}));
  EXPECT_EQ(ask(path, after, 4, kWordEnd), (Answer{".", 8, 9}));
  EXPECT_EQ(ask(path, at, 12, kSentenceEnd), (Answer{" X-Trace-Id: abc", 9, 25}));
  EXPECT_EQ(ask(path, before, 12, kSentenceEnd), (Answer{"Hi there.", 0, 9}));
  EXPECT_EQ(ask(path, at, 25, kLineEnd), (Answer{field.text(), 0, 25}));
  EXPECT_EQ(ask(path, at, 30, kLineEnd), (Answer{"", -1, -1})) << "an offset outside the text";
  EXPECT_TRUE(bridge.members.isEmpty()) << bridge.members.join(u' ').toStdString();

  // The start kinds, the other questions and the objects that are no kit text are the bridge's.
  EXPECT_EQ(ask(path, at, 1, kWordStart).text, QStringLiteral("from the bridge"));
  EXPECT_EQ(ask(path, at, 1, kLineStart).text, QStringLiteral("from the bridge"));
  EXPECT_EQ(ask(kPath + QStringLiteral("/root"), at, 1, kWordEnd).text, QStringLiteral("from the bridge"));
  EXPECT_EQ(ask(kPath + QStringLiteral("/12345"), at, 1, kWordEnd).text, QStringLiteral("from the bridge"));
  EXPECT_EQ(call(path, QStringLiteral("GetText"), {0, -1}).arguments().value(0).toString(),
            QStringLiteral("from the bridge"));
  EXPECT_EQ(bridge.members, QStringList({at, at, at, at, QStringLiteral("GetText")}));
  // The bus reads what the objects are from the bridge too.
  QDBusMessage introspect = QDBusMessage::createMethodCall(
      QString(), path, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
  EXPECT_TRUE(peer->client().call(introspect, QDBus::BlockWithGui, 10000).arguments().value(0).toString().contains(
      QStringLiteral("org.a11y.atspi.Text")));
}

// The toolkit's bridge answers no question by granularity (the newer form a screen reader asks
// with): the stand-in answers it for every text, with the piece at the offset counted from the starts.
TEST_F(AtSpiTextAdaptorTest, TheStringAtAnOffsetIsAnsweredByGranularity) {
  ASSERT_TRUE(NimbraAtSpiTextAdaptor::standInFront(peer->served(), kPath));
  QLineEdit field(QStringLiteral("Hi there. X-Trace-Id: 👩\u200D💻 abc"));
  field.show();
  const QString path = pathOf(&field);
  const QString member = QStringLiteral("GetStringAtOffset");
  struct Case {
    int offset;
    uint granularity;
    Answer expected;
  };
  const Case cases[] = {
      {4, kCharacter, {"h", 4, 5}},
      {23, kCharacter, {"👩\u200D💻", 22, 25}},
      {1, kWord, {"Hi ", 0, 3}},
      {11, kWord, {"-", 11, 12}},
      {20, kWord, {": ", 20, 22}},
      {23, kWord, {"👩\u200D💻 ", 22, 26}},
      {29, kWord, {"abc", 26, 29}},
      {12, kSentence, {"X-Trace-Id: 👩\u200D💻 abc", 10, 29}},
      {3, kLine, {field.text(), 0, 29}},
      {3, kParagraph, {field.text(), 0, 29}},
      {30, kWord, {"", -1, -1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ask(path, member, c.offset, c.granularity), c.expected) << c.offset << " by " << c.granularity;
  EXPECT_TRUE(bridge.members.isEmpty()) << bridge.members.join(u' ').toStdString();
  // A granularity the bus does not name, and an object that is gone, are the bridge's.
  EXPECT_EQ(ask(path, member, 1, 9).text, QStringLiteral("from the bridge"));
  EXPECT_EQ(ask(kPath + QStringLiteral("/12345"), member, 1, kWord).text, QStringLiteral("from the bridge"));
}

// On the bus too a line of a text that wraps is the row it is drawn in, asked by granularity or
// up to its end, and a paragraph is the paragraph as written.
TEST_F(AtSpiTextAdaptorTest, TheLinesOfAWrappedTextAreItsDrawnRows) {
  ASSERT_TRUE(NimbraAtSpiTextAdaptor::standInFront(peer->served(), kPath));
  const QString paragraph = QStringLiteral(
      "Every capture stays on this machine: the proxy writes what passes through it to a file that "
      "only you can read, and nothing of it is uploaded anywhere, ever, by any part of the program.");
  QTextEdit editor;
  editor.setPlainText(QStringLiteral("Title\n") + paragraph);
  editor.setFixedWidth(220);
  editor.show();
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&editor)->textInterface();
  const auto rows = test::drawnRows(text, 6, 6 + static_cast<int>(paragraph.size()));
  ASSERT_GE(rows.size(), 3u);
  const QString path = pathOf(&editor);
  const auto [start, end] = rows[1];
  const Answer row{text->text(start, end), start, end};
  const int inside = (start + end) / 2;
  EXPECT_EQ(ask(path, QStringLiteral("GetStringAtOffset"), inside, kLine), row);
  EXPECT_EQ(ask(path, QStringLiteral("GetTextAtOffset"), inside, kLineEnd), row);
  EXPECT_EQ(ask(path, QStringLiteral("GetTextBeforeOffset"), rows[2].first + 1, kLineEnd), row);
  EXPECT_EQ(ask(path, QStringLiteral("GetStringAtOffset"), inside, kParagraph),
            (Answer{paragraph, 6, 6 + static_cast<int>(paragraph.size())}));
}

TEST_F(AtSpiTextAdaptorTest, NothingStandsInFrontOfAPathWithoutAHandler) {
  EXPECT_FALSE(NimbraAtSpiTextAdaptor::standInFront(peer->served(), QStringLiteral("/org/a11y/atspi/elsewhere")));
  EXPECT_EQ(peer->served().objectRegisteredAt(kPath), &bridge);
}

}  // namespace
}  // namespace nimbra
