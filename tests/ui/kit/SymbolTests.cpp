#include <gtest/gtest.h>

#include <QFontInfo>
#include <QRawFont>

#include "ui/kit/NimbraSymbols.h"

namespace nimbra {
namespace {

TEST(NimbraSymbols, EveryEntryExistsInTheEmbeddedFont) {
  const QFont font = nimbraSymbolFont(24);
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Material Icons"));
  const QRawFont raw = QRawFont::fromFont(font);
  ASSERT_TRUE(raw.isValid());
  ASSERT_GT(nimbraSymbolTable().size(), 50u);
  for (const auto& entry : nimbraSymbolTable()) {
    EXPECT_TRUE(raw.supportsCharacter(static_cast<uint>(entry.codepoint)))
        << entry.name << " → " << entry.materialName << " is not in the font";
  }
}

TEST(NimbraSymbols, NamesResolveToTheirGlyphAndUnknownNamesToNothing) {
  EXPECT_EQ(nimbraSymbolText("xmark"), QString(QChar(0xe5cd)));
  EXPECT_EQ(nimbraSymbolText("lock.shield"), QString(QChar(0xe32a)));
  EXPECT_TRUE(nimbraSymbolText("no.such.symbol").isEmpty());
  EXPECT_TRUE(nimbraSymbolText("").isEmpty());
}

// Every symbol the window's own views name is in the table.
TEST(NimbraSymbols, TheShellsSymbolsAreMapped) {
  for (const char* name : {"waveform.path.ecg", "bubble.left.and.text.bubble.right", "list.bullet.rectangle",
                           "checkmark.shield", "gearshape", "lock.open", "lock", "exclamationmark.triangle", "bookmark",
                           "chevron.right", "lock.shield", "checkmark", "info", "exclamationmark"}) {
    EXPECT_FALSE(nimbraSymbolText(name).isEmpty()) << name;
  }
}

}  // namespace
}  // namespace nimbra
