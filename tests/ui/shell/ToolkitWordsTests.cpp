// The words Qt draws itself speak the interface language and follow a switch at once: the context
// menu of a text field, and the file dialogs of the export and the rule import, which are Qt's own
// where the desktop offers none (the offscreen platform offers none).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

#include "localization/Localization.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/sessions/CapturedSessionsFixture.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/rules/RulesImportGuideOverlay.h"
#include "ui/rules/RulesView.h"
#include "ui/sessions/SessionSearchField.h"
#include "ui/sessions/SessionsHeaderBar.h"
#include "ui/sessions/SessionsView.h"
#include "ui/shell/NimbraConfirmationOverlay.h"
#include "ui/shell/NimbraOverlayHost.h"
#include "ui/shell/NimbraRootView.h"
#include "ui/shell/NimbraSaveDialog.h"

namespace nimbra {
namespace {

using Language = AppInterfaceLanguage;
using Layer = NimbraOverlayHost::Layer;

// Qt's own words as its catalogues give them, with the mnemonic marks they carry.
struct QtWords {
  Language language;
  QString copy;
  QString paste;
  QString saveTitle;
  QString saveButton;
  QString openTitle;
  QString openButton;
};

const QtWords kChinese{Language::simplifiedChinese, "复制(&C)", "粘贴(&P)", "另存为", "保存(&S)", "打开", "打开(&O)"};
const QtWords kEnglish{Language::english, "&Copy", "&Paste", "Save As", "&Save", "Open", "&Open"};
const QtWords kJapanese{Language::japanese, "コピー(&C)", "貼り付け(&P)", "名前を付けて保存", "保存(&S)", "開く", "開く(&O)"};
const QtWords kKorean{Language::korean, "복사(&C)", "붙여넣기(&P)", "다른 이름으로 저장", "저장(&S)", "열기", "열기(&O)"};

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// A label without its mnemonic: Qt gives the file dialog's button one when it makes the dialog and
// none when it retranslates it ("保存(&S)" then "保存", "&Save" then "Save").
QString withoutMnemonic(QString label) {
  static const QRegularExpression cjkMnemonic(QStringLiteral("\\(&\\w\\)$"));
  return label.remove(cjkMnemonic).remove(u'&');
}

// A menu's item texts without the shortcut Qt writes after a tab.
QStringList itemTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions()) {
    if (!action->isSeparator()) texts << action->text().section(u'\t', 0, 0);
  }
  return texts;
}

// The real window with its pages over the test capture file; exports go through the window's own
// save dialog.
class ToolkitWordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NimbraAppearance::instance().setReduceMotion(true);
    test::writeCapturedSessions(environment.dataFolder.path());
    auto dependencies = environment.dependencies();
    dependencies.saveLocationPicker = saveDialog;
    root = std::make_unique<NimbraRootView>(std::move(dependencies), nullptr, nimbraPageTable(), nimbraOverlayTable());
    saveDialog->setWindow(root.get());
    root->resize(1500, 960);
    root->show();
    settle();
  }
  void TearDown() override {
    root.reset();
    NimbraAppearance::instance().setReduceMotion(false);
    setInterfaceLanguage("zh-Hans");
    NimbraAppearance::instance().applyInterfaceLanguage();
  }

  NimbraAppModel& model() { return root->model(); }
  void show(NimbraSection section) {
    model().setSelectedSection(section);
    settle();
  }
  // The settings page's way: choose, then apply.
  void switchTo(Language language) {
    model().setInterfaceLanguage(language);
    model().applySettings();
    settle();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      environment.pump();
    }
  }
  // Qt's own dialog, shown over the window: not one a desktop draws in its stead.
  static void expectQtsOwn(QFileDialog* dialog) {
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_DontShowOnScreen)) << "a desktop's dialog would stand in for it";
  }

  static void expectWords(QFileDialog* dialog, const QString& title, const QString& acceptButton) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), title.toStdString());
    EXPECT_EQ(withoutMnemonic(dialog->labelText(QFileDialog::Accept)).toStdString(),
              withoutMnemonic(acceptButton).toStdString());
  }

  test::AppModelTestEnvironment environment;
  std::shared_ptr<NimbraSaveDialog> saveDialog = std::make_shared<NimbraSaveDialog>();
  std::unique_ptr<NimbraRootView> root;
};

TEST_F(ToolkitWordsTest, TextFieldMenusSpeakTheInterfaceLanguageAndFollowASwitch) {
  show(NimbraSection::sessions);
  auto* sessions = qobject_cast<SessionsView*>(root->currentPage());
  ASSERT_NE(sessions, nullptr);
  QLineEdit* search = sessions->headerBar()->searchField()->lineEdit();
  // The window starts in Chinese; each later row is a switch while it runs.
  for (const QtWords& words : {kChinese, kEnglish, kJapanese, kKorean, kChinese}) {
    if (model().appliedInterfaceLanguage() != words.language) switchTo(words.language);
    const std::unique_ptr<QMenu> menu(search->createStandardContextMenu());
    const QStringList texts = itemTexts(*menu);
    const std::string language(to_string(words.language));
    EXPECT_TRUE(texts.contains(words.copy)) << language << ": " << texts.join(u' ').toStdString();
    EXPECT_TRUE(texts.contains(words.paste)) << language << ": " << texts.join(u' ').toStdString();
  }
}

// 导出 JSONL → 继续导出 opens Qt's save dialog in Chinese; switched to English while it is open, it
// speaks English; the name chosen in it receives the copy.
TEST_F(ToolkitWordsTest, TheExportSaveDialogSpeaksTheInterfaceLanguageAndSavesThere) {
  show(NimbraSection::sessions);
  auto* sessions = qobject_cast<SessionsView*>(root->currentPage());
  ASSERT_NE(sessions, nullptr);
  QTest::mouseClick(sessions->headerBar()->exportButton(), Qt::LeftButton);
  settle();
  auto* confirmation = qobject_cast<NimbraConfirmationOverlay*>(root->overlayHost().overlay(Layer::captureExport));
  ASSERT_NE(confirmation, nullptr);
  confirmation->confirmButton()->click();
  environment.advance(NimbraOverlayHost::kExportActionDelay);
  settle();

  QFileDialog* dialog = root->findChild<QFileDialog*>();
  expectQtsOwn(dialog);
  if (!dialog) return;
  expectWords(dialog, kChinese.saveTitle, kChinese.saveButton);
  switchTo(Language::english);
  expectWords(dialog, kEnglish.saveTitle, kEnglish.saveButton);

  testing::TemporaryFolder destination;
  const auto chosen = destination / "chosen.jsonl";
  dialog->setDirectory(QString::fromStdString(destination.path().string()));
  // The user types a name over the suggested one.
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text().toStdString(), "Nimbra-Zorve-Capture.jsonl");
  name->setText(QStringLiteral("chosen.jsonl"));
  QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  const std::string original = contentsOf(environment.captureFile());
  ASSERT_FALSE(original.empty());
  // The copy runs on a worker.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    environment.pump();
    return contentsOf(chosen) == original;
  }, 10000)) << model().alertMessage().value_or(QString()).toStdString();
}

// The rule import's file dialog, opened after the guide's confirm, in Japanese; then Korean.
TEST_F(ToolkitWordsTest, TheRuleImportDialogSpeaksTheInterfaceLanguage) {
  switchTo(Language::japanese);
  show(NimbraSection::rules);
  auto* rules = qobject_cast<RulesView*>(root->currentPage());
  ASSERT_NE(rules, nullptr);
  rules->importButton()->click();
  settle();
  auto* guide = qobject_cast<RulesImportGuideOverlay*>(root->overlayHost().overlay(Layer::rulesImport));
  ASSERT_NE(guide, nullptr);
  guide->continueButton()->click();
  environment.advance(NimbraOverlayHost::kImportActionDelay);
  settle();

  QFileDialog* dialog = rules->importFileDialog();
  expectQtsOwn(dialog);
  if (!dialog) return;
  expectWords(dialog, kJapanese.openTitle, kJapanese.openButton);
  switchTo(Language::korean);
  ASSERT_EQ(rules->importFileDialog(), dialog) << "the page stays, and so does its dialog";
  expectWords(dialog, kKorean.openTitle, kKorean.openButton);
}

}  // namespace
}  // namespace nimbra
