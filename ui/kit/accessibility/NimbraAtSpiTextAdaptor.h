#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QPointer>

namespace nimbra {

// The desktop's accessibility bus names six kinds of text boundary where the toolkit's text
// interface knows three: its bridge hands WORD_END, SENTENCE_END and LINE_END to a text as the
// word, sentence and line counted from their starts, so a screen reader that asks for a word up
// to its end is given the word with the blanks after it, and a line with the break before it is
// given the line with its own. The stand-in takes the bridge's place on the bus, in front of it:
// it answers GetTextAtOffset, GetTextBeforeOffset and GetTextAfterOffset of those three kinds for
// the kit's texts (NimbraAccessibleText) itself, from the pieces counted from their ends, and
// GetStringAtOffset (the piece at an offset by character, word, sentence, line or paragraph),
// which the bridge does not answer at all, for every text; every other message goes to the
// bridge unchanged.
class NimbraAtSpiTextAdaptor final : public QDBusVirtualObject {
 public:
  // Where the bridge serves the window's accessible objects (and the objects under it).
  static constexpr const char* kObjectPath = "/org/a11y/atspi/accessible";

  // Puts a stand-in in front of the bridge as soon as the bridge serves the bus (and again should
  // the bridge serve a new connection); nothing on a platform without the bridge. Once, from
  // installNimbraAccessibility.
  static void install();
  // Puts a stand-in in front of the handler of the objects at and under `path` on `connection`.
  // Returns false when there is no handler there to stand in front of.
  static bool standInFront(QDBusConnection connection, const QString& path);

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  NimbraAtSpiTextAdaptor(QDBusVirtualObject* bridge, const QString& path);

  bool answer(const QDBusMessage& message, const QDBusConnection& connection) const;

  QPointer<QDBusVirtualObject> bridge_;
  QString path_;
};

}  // namespace nimbra
