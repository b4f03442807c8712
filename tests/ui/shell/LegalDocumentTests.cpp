#include <gtest/gtest.h>

#include <functional>

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/NimbraLegalConsent.h"
#include "app/QtLocalized.h"
#include "localization/Localization.h"
#include "platform/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/app/AppModelTestEnvironment.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/ui/shell/ShellTestSupport.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/shell/NimbraLegalDocumentKind.h"
#include "ui/shell/NimbraLegalDocumentView.h"
#include "ui/shell/NimbraLegalOverlay.h"
#include "ui/shell/NimbraLegalTexts.h"
#include "ui/shell/NimbraOverlayHost.h"
#include "ui/shell/NimbraOverlayTable.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Layer = NimbraOverlayHost::Layer;

TEST(LegalDocumentKind, OnlyTheExactNamesMakeADocumentAndThePrivacyPolicyComesFirst) {
  EXPECT_EQ(kAllNimbraLegalDocuments[0], NimbraLegalDocument::privacyPolicy);
  EXPECT_EQ(kAllNimbraLegalDocuments[1], NimbraLegalDocument::termsOfService);
  for (NimbraLegalDocument document : kAllNimbraLegalDocuments)
    EXPECT_EQ(nimbraLegalDocumentFromRawValue(nimbraLegalDocumentRawValue(document)), document);
  for (std::string_view name : {"PrivacyPolicy", "termsofservice", "privacy", "terms", "", "privacyPolicy "})
    EXPECT_FALSE(nimbraLegalDocumentFromRawValue(name)) << name;
}

TEST(LegalConsentRecord, OnlyTheCurrentVersionCountsAndRecordingStoresVersionThenDate) {
  testing::TemporaryFolder folder;
  UserDefaults defaults(folder.path() / "defaults.json");
  EXPECT_FALSE(hasAcceptedCurrentLegalVersion(defaults));
  for (const char* stored : {"v2", "V1", "", "v1 "}) {
    defaults.set(kLegalConsentAcceptedVersionKey, std::string(stored));
    EXPECT_FALSE(hasAcceptedCurrentLegalVersion(defaults)) << stored;
  }
  // Another type under the key is no consent either.
  defaults.set(kLegalConsentAcceptedVersionKey, true);
  EXPECT_FALSE(hasAcceptedCurrentLegalVersion(defaults));

  const auto now = Scheduler::Clock::time_point(std::chrono::seconds(1'800'000'123));
  recordLegalConsent(defaults, now);
  EXPECT_TRUE(hasAcceptedCurrentLegalVersion(defaults));
  EXPECT_EQ(defaults.stringValue(kLegalConsentAcceptedVersionKey), "v1");
  EXPECT_EQ(defaults.doubleValue(kLegalConsentAcceptedDateKey), 1'800'000'123.0);
  // It survives a restart.
  UserDefaults reloaded(folder.path() / "defaults.json");
  EXPECT_TRUE(hasAcceptedCurrentLegalVersion(reloaded));
}

TEST(LegalTexts, ElevenNumberedSectionsWithTheirParagraphCountsAndTheSharedClosingLines) {
  const struct {
    NimbraLegalDocument document;
    std::vector<std::size_t> paragraphs;
  } cases[] = {
      {NimbraLegalDocument::privacyPolicy, {3, 4, 7, 3, 6, 5, 2, 2, 2, 2, 3}},
      {NimbraLegalDocument::termsOfService, {3, 2, 6, 7, 2, 2, 2, 2, 2, 2, 3}},
  };
  for (const auto& c : cases) {
    const auto& sections = nimbraLegalDocumentSectionKeys(c.document);
    ASSERT_EQ(sections.size(), 11u);
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const std::string number = std::to_string(i + 1) + ". ";
      EXPECT_EQ(sections[i].title.substr(0, number.size()), number) << sections[i].title;
      EXPECT_EQ(sections[i].paragraphs.size(), c.paragraphs[i]) << sections[i].title;
      // A lead-in ending in "：" is followed only by list items.
      for (std::size_t p = 0; p + 1 < sections[i].paragraphs.size(); ++p) {
        const std::string_view paragraph = sections[i].paragraphs[p];
        if (!paragraph.ends_with("：")) continue;
        const std::string_view next = sections[i].paragraphs[p + 1];
        EXPECT_TRUE(next.starts_with("• ") || next.starts_with("1. ")) << next;
      }
    }
  }
  // Both end with the developer line and the contact paragraph.
  const auto& privacyLast = nimbraLegalDocumentSectionKeys(NimbraLegalDocument::privacyPolicy).back().paragraphs;
  const auto& termsLast = nimbraLegalDocumentSectionKeys(NimbraLegalDocument::termsOfService).back().paragraphs;
  EXPECT_EQ(privacyLast[1], termsLast[0]);
  EXPECT_EQ(privacyLast[2], termsLast[1]);
}

// Every title, introduction and paragraph has its own entry in each of the four tables, so no
// language falls back to the Chinese key.
TEST(LegalTexts, EverySectionHasItsTextInAllFourLanguages) {
  for (NimbraLegalDocument document : kAllNimbraLegalDocuments) {
    std::vector<std::string_view> keys = {nimbraLegalDocumentIntroductionKey(document)};
    for (const auto& section : nimbraLegalDocumentSectionKeys(document)) {
      keys.push_back(section.title);
      keys.insert(keys.end(), section.paragraphs.begin(), section.paragraphs.end());
    }
    for (std::string_view language : kInterfaceLanguageCodes) {
      const auto& table = stringTable(language);
      for (std::string_view key : keys) {
        const auto entry = table.find(key);
        ASSERT_NE(entry, table.end()) << language << " lacks " << key;
        EXPECT_FALSE(entry->second.empty());
        if (language != "zh-Hans") {
          EXPECT_NE(entry->second, key) << language << " leaves " << key << " untranslated";
        }
      }
    }
  }
}

TEST(LegalTexts, FollowTheInterfaceLanguageAtEachCall) {
  setInterfaceLanguage("en");
  EXPECT_EQ(nimbraLegalDocumentTitle(NimbraLegalDocument::termsOfService), QStringLiteral("Terms of Service"));
  EXPECT_TRUE(nimbraLegalDocumentSections(NimbraLegalDocument::privacyPolicy)[0].title.startsWith(QStringLiteral("1. Scope")));
  setInterfaceLanguage("ja");
  EXPECT_EQ(nimbraLegalDocumentSections(NimbraLegalDocument::privacyPolicy)[0].title, QStringLiteral("1. 適用範囲"));
  setInterfaceLanguage("zh-Hans");
  EXPECT_EQ(nimbraLegalDocumentSections(NimbraLegalDocument::privacyPolicy)[0].title, QStringLiteral("1. 适用范围"));
}

// What is written about the capture file and the key must match what the program does.
TEST(LegalTexts, NameTheCaptureFileItsModeAndWhereTheKeyIsKept) {
  QString privacy;
  for (const auto& section : nimbraLegalDocumentSections(NimbraLegalDocument::privacyPolicy))
    privacy += section.paragraphs.join(QLatin1Char('\n'));
  EXPECT_TRUE(privacy.contains(QStringLiteral("~/.local/share/nimbra-zorve/") +
                               QString::fromUtf8(TunnelManager::kCaptureFileName.data(),
                                                 static_cast<int>(TunnelManager::kCaptureFileName.size()))));
  EXPECT_TRUE(privacy.contains(QStringLiteral("0600")));
  EXPECT_TRUE(privacy.contains(QStringLiteral("Secret Service")));
}

class LegalOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override { window.resize(1200, 780); }
  NimbraLegalOverlay* make(NimbraLegalDocument document, bool requiresConsent) {
    auto* overlay = new NimbraLegalOverlay(document, requiresConsent, [this] { ++dismissals; }, [this] { ++accepts; },
                                           [this] { ++refusals; }, &window);
    window.show();
    return overlay;
  }
  // The overlay up in the active window, as the user meets it; nothing when the window never
  // became active.
  NimbraLegalOverlay* open(NimbraLegalDocument document, bool requiresConsent) {
    NimbraLegalOverlay* overlay = make(document, requiresConsent);
    overlay->show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window) ? overlay : nullptr;
  }

  QWidget window;
  int dismissals = 0;
  int accepts = 0;
  int refusals = 0;
};

TEST_F(LegalOverlayTest, ConsentNeedsTheTickedBoxAndOffersNoOtherWayOut) {
  NimbraLegalOverlay* overlay = make(NimbraLegalDocument::privacyPolicy, true);
  EXPECT_EQ(overlay->closeButton(), nullptr);
  EXPECT_EQ(overlay->doneButton(), nullptr);
  ASSERT_NE(overlay->acceptButton(), nullptr);
  EXPECT_FALSE(overlay->acceptButton()->isEnabled());

  // Neither key nor a click beside the card nor on the disabled button acts.
  overlay->handleReturn();
  overlay->handleEscape();
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));
  QTest::mouseClick(overlay->acceptButton(), Qt::LeftButton);
  EXPECT_EQ(accepts + dismissals + refusals, 0);

  // Ticking twice disables it again; switching tabs keeps the tick.
  QTest::mouseClick(overlay->confirmationBox(), Qt::LeftButton);
  QTest::mouseClick(overlay->confirmationBox(), Qt::LeftButton);
  EXPECT_FALSE(overlay->acceptButton()->isEnabled());
  QTest::mouseClick(overlay->confirmationBox(), Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseClick(overlay->tab(NimbraLegalDocument::termsOfService), Qt::LeftButton);
  QTest::mouseClick(overlay->tab(NimbraLegalDocument::privacyPolicy), Qt::LeftButton);
  EXPECT_TRUE(overlay->hasConfirmedReading());
  ASSERT_TRUE(overlay->acceptButton()->isEnabled());
  QTest::mouseClick(overlay->acceptButton(), Qt::LeftButton);
  EXPECT_EQ(accepts, 1);

  QTest::mouseClick(overlay->refuseButton(), Qt::LeftButton);
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(dismissals, 0);
}

// Until the box is ticked the accept button looks like any disabled kit button, faded once.
TEST_F(LegalOverlayTest, TheDisabledAcceptButtonLooksLikeOtherDisabledButtons) {
  NimbraLegalOverlay* overlay = make(NimbraLegalDocument::privacyPolicy, true);
  NimbraButton* accept = overlay->acceptButton();
  ASSERT_FALSE(accept->isEnabled());
  QWidget host;
  auto* twin = new NimbraButton(NimbraButton::Kind::primary, accept->text(), &host);
  twin->setTint(nimbraDeepGreen());
  twin->setFixedSize(accept->size());
  twin->setEnabled(false);
  host.show();
  EXPECT_EQ(accept->grab().toImage(), twin->grab().toImage());
}

TEST_F(LegalOverlayTest, ReadingModeOpensOnItsDocumentAndClosesByButtonReturnOrEsc) {
  NimbraLegalOverlay* overlay = make(NimbraLegalDocument::termsOfService, false);
  EXPECT_EQ(overlay->confirmationBox(), nullptr);
  EXPECT_EQ(overlay->refuseButton(), nullptr);
  EXPECT_EQ(overlay->acceptButton(), nullptr);
  EXPECT_TRUE(overlay->tab(NimbraLegalDocument::termsOfService)->isChecked());
  EXPECT_FALSE(overlay->tab(NimbraLegalDocument::privacyPolicy)->isChecked());
  EXPECT_EQ(overlay->listedSectionTitles().first(), qt::localized("1. 接受条款"));
  EXPECT_EQ(overlay->listedSectionTitles().size(), 11);

  QTest::mouseClick(overlay->tab(NimbraLegalDocument::privacyPolicy), Qt::LeftButton);
  EXPECT_EQ(overlay->listedSectionTitles().first(), qt::localized("1. 适用范围"));
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(dismissals, 0);

  // Esc closes it as it closes every sheet of the window.
  QTest::mouseClick(overlay->closeButton(), Qt::LeftButton);
  QTest::mouseClick(overlay->doneButton(), Qt::LeftButton);
  overlay->handleReturn();
  overlay->handleEscape();
  EXPECT_EQ(dismissals, 4);
  EXPECT_EQ(accepts + refusals, 0);
}

// The tabs are controls of their own in both modes: in the Tab chain, announced as page tabs by
// their documents' titles, and worked by Space, the arrows and an assistive technology's press
// exactly as by a click.
TEST_F(LegalOverlayTest, TheDocumentTabsAreReachedByTabNamedAndWorkedByTheKeyboard) {
  for (const bool consent : {true, false}) {
    SCOPED_TRACE(consent ? "consent" : "reading");
    NimbraLegalOverlay* overlay = open(NimbraLegalDocument::privacyPolicy, consent);
    ASSERT_NE(overlay, nullptr);
    QAbstractButton* privacy = overlay->tab(NimbraLegalDocument::privacyPolicy);
    QAbstractButton* terms = overlay->tab(NimbraLegalDocument::termsOfService);
    // The keyboard starts on the shown document's tab, and Tab reaches the other one and the list.
    overlay->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), privacy);
    QList<QWidget*> reached;
    for (int i = 0; i < 8; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached << QApplication::focusWidget();
    }
    EXPECT_TRUE(reached.contains(terms));
    EXPECT_TRUE(reached.contains(overlay->scrollArea()));
    for (QWidget* widget : reached) EXPECT_TRUE(overlay->isAncestorOf(widget));

    for (QAbstractButton* tab : {privacy, terms}) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tab);
      ASSERT_NE(accessible, nullptr);
      EXPECT_EQ(accessible->role(), QAccessible::PageTab);
      EXPECT_EQ(accessible->text(QAccessible::Name), tab->text());
      EXPECT_EQ(accessible->state().selected, tab->isChecked());
      EXPECT_TRUE(accessible->state().focusable);
      ASSERT_NE(accessible->parent(), nullptr);
      EXPECT_EQ(accessible->parent()->role(), QAccessible::PageTabList);
    }
    EXPECT_EQ(privacy->text(), qt::localized("隐私政策"));

    // Space on the other tab shows its document, and a screen reader hears the selection move:
    // the tab enters it, the other leaves it. Left and Right move between the two.
    test::AccessibilityEventRecorder recorder;
    terms->setFocus();
    QTest::keyClick(terms, Qt::Key_Space);
    EXPECT_EQ(overlay->selectedDocument(), NimbraLegalDocument::termsOfService);
    const auto entered = recorder.eventsOf(QAccessible::SelectionAdd, terms);
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_TRUE(entered[0].selected);
    EXPECT_EQ(recorder.eventsOf(QAccessible::SelectionRemove, privacy).size(), 1u);
    EXPECT_TRUE(recorder.eventsOf(QAccessible::SelectionAdd, privacy).empty());
    EXPECT_EQ(overlay->listedSectionTitles().first(), qt::localized("1. 接受条款"));
    QTest::keyClick(terms, Qt::Key_Left);
    EXPECT_EQ(overlay->selectedDocument(), NimbraLegalDocument::privacyPolicy);
    EXPECT_EQ(QApplication::focusWidget(), privacy);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(privacy)->state().selected);
    QTest::keyClick(privacy, Qt::Key_Right);
    EXPECT_EQ(overlay->selectedDocument(), NimbraLegalDocument::termsOfService);
    EXPECT_EQ(QApplication::focusWidget(), terms);

    // The assistive press is the click: the document changes with the tab; there is no toggle
    // that would flip the tab's look alone.
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(privacy)->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(overlay->selectedDocument(), NimbraLegalDocument::privacyPolicy);
    EXPECT_TRUE(privacy->isChecked());
    EXPECT_FALSE(terms->isChecked());
    EXPECT_EQ(overlay->listedSectionTitles().first(), qt::localized("1. 适用范围"));
    EXPECT_EQ(dismissals + accepts + refusals, 0);
    delete overlay;
  }
}

// A screen reader says nothing of what holds the page tab the keyboard starts on, so the card, a
// dialog named by its title and described by its purpose, says both once, when the keyboard
// first enters it, in both modes.
TEST_F(LegalOverlayTest, TheCardSaysItsTitleAndPurposeOnceWhenTheKeyboardEnters) {
  const struct {
    bool consent;
    const char* title;
    const char* purpose;
  } modes[] = {
      {true, "欢迎使用 Nimbra Zorve", "开始使用前，请阅读并同意隐私政策与服务条款。"},
      {false, "协议与条款", "您可以随时查看当前生效的隐私政策与服务条款。"},
  };
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.consent ? "consent" : "reading");
    test::AccessibilityEventRecorder recorder;
    NimbraLegalOverlay* overlay = open(NimbraLegalDocument::privacyPolicy, mode.consent);
    ASSERT_NE(overlay, nullptr);
    overlay->setFocus();
    for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.announcements(),
              QStringList{QString::fromUtf8(mode.title) + QLatin1Char(' ') + QString::fromUtf8(mode.purpose)});
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(overlay->card());
    EXPECT_EQ(card->role(), QAccessible::Dialog);
    EXPECT_EQ(card->text(QAccessible::Name).toStdString(), mode.title);
    EXPECT_EQ(card->text(QAccessible::Description).toStdString(), mode.purpose);
    delete overlay;
  }
}

// The documents are one text each that a screen reader reads line by line as the arrows move the
// caret: every line it is given is a line on screen (a paragraph is not read whole again for each
// of its lines), the title and each section's title are lines of their own and headings of the
// text, and every paragraph is there, in both languages and both modes.
TEST_F(LegalOverlayTest, TheDocumentsAreReadLineByLineWithTheirHeadings) {
  for (const char* language : {"zh-Hans", "en"}) {
    setInterfaceLanguage(language);
    for (const NimbraLegalDocument document : kAllNimbraLegalDocuments) {
      SCOPED_TRACE(std::string(language) + " " + std::string(nimbraLegalDocumentRawValue(document)));
      NimbraLegalOverlay* overlay = open(document, language == std::string("en"));
      ASSERT_NE(overlay, nullptr);
      NimbraLegalDocumentView* view = overlay->documentView();
      view->setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();

      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
      ASSERT_NE(accessible, nullptr);
      EXPECT_EQ(accessible->text(QAccessible::Name), nimbraLegalDocumentTitle(document));
      EXPECT_TRUE(accessible->state().focused);
      EXPECT_TRUE(accessible->state().readOnly);
      QAccessibleTextInterface* text = accessible->textInterface();
      ASSERT_NE(text, nullptr);

      // The headings: the title, then the eleven numbered sections.
      const auto headings = view->headings();
      ASSERT_EQ(headings.size(), 12u);
      EXPECT_EQ(headings[0].text, nimbraLegalDocumentTitle(document));
      EXPECT_EQ(headings[0].level, 1);
      const auto sections = nimbraLegalDocumentSections(document);
      for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(headings[i + 1].text, sections[i].title);
        EXPECT_EQ(headings[i + 1].level, 2);
      }

      // Down from the start, as a screen reader user reads: each step lands on the next line,
      // which is one line on screen, and says so with a caret move.
      test::AccessibilityEventRecorder recorder;
      QStringList lines;
      int start = 0, end = 0;
      lines << text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end).trimmed();
      int lastCaret = text->cursorPosition();
      for (int step = 0; step < 400; ++step) {
        QTest::keyClick(view, Qt::Key_Down);
        if (text->cursorPosition() == lastCaret) break;
        lastCaret = text->cursorPosition();
        const QString line = text->textAtOffset(lastCaret, QAccessible::LineBoundary, &start, &end);
        lines << line.trimmed();
        const QRect first = text->characterRect(start);
        const QRect last = text->characterRect(std::max(start, end - 2));
        EXPECT_LT(std::abs(first.center().y() - last.center().y()), first.height())
            << "a line read out spans more than one line on screen: " << line.toStdString();
      }
      EXPECT_GT(recorder.eventsOf(QAccessible::TextCaretMoved, view).size(), 30u);
      lines.removeAll(QString());
      ASSERT_FALSE(lines.isEmpty());
      EXPECT_EQ(lines.first(), nimbraLegalDocumentTitle(document));
      for (const auto& section : sections) {
        EXPECT_TRUE(lines.contains(section.title)) << section.title.toStdString() << " is not a line of its own";
        for (const QString& paragraph : section.paragraphs)
          EXPECT_TRUE(lines.join(u' ').contains(paragraph.left(12))) << paragraph.toStdString();
      }
      EXPECT_TRUE(lines.join(u' ').contains(sections.back().paragraphs.back().right(8))) << "read to the end";
      delete overlay;
    }
  }
  setInterfaceLanguage("zh-Hans");
}

// The events that tell a screen reader the text changed.
std::size_t textChanges(const test::AccessibilityEventRecorder& recorder, const QObject* view) {
  std::size_t changes = 0;
  for (const auto type : {QAccessible::TextInserted, QAccessible::TextRemoved, QAccessible::TextUpdated})
    changes += recorder.eventsOf(type, view).size();
  return changes;
}

// Switching the document replaces the text at once: a screen reader is told of one change (not
// of every piece the text is built of, which it would fall seconds behind), a few dozen events in
// all, and when the keyboard moves into the text the caret is on the new document's first line,
// its title. In both modes.
TEST_F(LegalOverlayTest, SwitchingTheDocumentReplacesTheTextInOneChange) {
  for (const bool consent : {true, false}) {
    SCOPED_TRACE(consent ? "consent" : "reading");
    NimbraLegalOverlay* overlay = open(NimbraLegalDocument::privacyPolicy, consent);
    ASSERT_NE(overlay, nullptr);
    overlay->setFocus();
    QCoreApplication::processEvents();
    NimbraLegalDocumentView* view = overlay->documentView();
    // The reader had gone down into the privacy policy before.
    view->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 12; ++i) QTest::keyClick(view, Qt::Key_Down);
    QAbstractButton* terms = overlay->tab(NimbraLegalDocument::termsOfService);
    terms->setFocus(Qt::BacktabFocusReason);
    QCoreApplication::processEvents();

    test::AccessibilityEventRecorder recorder;
    QTest::keyClick(terms, Qt::Key_Space);
    QCoreApplication::processEvents();
    ASSERT_EQ(overlay->selectedDocument(), NimbraLegalDocument::termsOfService);
    EXPECT_LE(recorder.events().size(), 60u);
    EXPECT_EQ(textChanges(recorder, view), 1u);
    const auto changes = recorder.eventsOf(QAccessible::TextUpdated, view);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].changePosition, 0);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(view)->textInterface();
    // The whole new document (the toolkit's event writes a paragraph's end as the separator it is).
    EXPECT_EQ(QString(changes[0].textInserted).replace(QChar::ParagraphSeparator, u'\n'),
              text->text(0, text->characterCount()));

    QTest::keyClick(terms, Qt::Key_Tab);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), view);
    const auto focus = recorder.focusEvents();
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ(focus.back().object, view);
    EXPECT_EQ(focus.back().name, nimbraLegalDocumentTitle(NimbraLegalDocument::termsOfService));
    int start = -1, end = -1;
    EXPECT_EQ(text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end).trimmed(),
              nimbraLegalDocumentTitle(NimbraLegalDocument::termsOfService));
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    delete overlay;
  }
}

// A reader in the middle of a document keeps the place when the colour scheme or the fonts change:
// the caret stays where it was, the view stays scrolled where it was, and a screen reader is told
// of no text change (nothing was written anew that it should read out).
TEST_F(LegalOverlayTest, TheReadersPlaceIsKeptAcrossColourSchemeAndFontChanges) {
  NimbraAppearance& appearance = NimbraAppearance::instance();
  NimbraLegalOverlay* overlay = open(NimbraLegalDocument::privacyPolicy, false);
  ASSERT_NE(overlay, nullptr);
  NimbraLegalDocumentView* view = overlay->documentView();
  view->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 40; ++i) QTest::keyClick(view, Qt::Key_Down);
  QCoreApplication::processEvents();
  const int caret = view->textCursor().position();
  const int scrolled = view->verticalScrollBar()->value();
  ASSERT_GT(caret, 400);
  ASSERT_GT(scrolled, 200);
  const QString document = view->toPlainText();

  const struct {
    const char* change;
    std::function<void()> make;
  } changes[] = {
      {"dark scheme", [&] { appearance.setPreference(NimbraAppearance::Preference::dark); }},
      {"light scheme", [&] { appearance.setPreference(NimbraAppearance::Preference::light); }},
      {"fonts", [&] { appearance.applyInterfaceLanguage(); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.change);
    test::AccessibilityEventRecorder recorder;
    change.make();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->textCursor().position(), caret);
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(view->toPlainText(), document);
    EXPECT_EQ(textChanges(recorder, view), 0u);
    EXPECT_TRUE(recorder.eventsOf(QAccessible::TextCaretMoved, view).empty());
  }
  EXPECT_EQ(view->palette().color(QPalette::Text), NimbraPalette::current().primaryText());
  appearance.setPreference(NimbraAppearance::Preference::system);
}

// A copy is the text as written: every paragraph whole, with no line break where the screen
// wrapped it, the paragraphs on lines of their own.
TEST_F(LegalOverlayTest, ACopyHasNoLineBreaksWhereTheScreenWrapped) {
  for (const char* language : {"zh-Hans", "en"}) {
    SCOPED_TRACE(language);
    setInterfaceLanguage(language);
    NimbraLegalOverlay* overlay = open(NimbraLegalDocument::privacyPolicy, false);
    ASSERT_NE(overlay, nullptr);
    NimbraLegalDocumentView* view = overlay->documentView();
    view->setFocus(Qt::TabFocusReason);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QStringList copied = QGuiApplication::clipboard()->text().split(u'\n');
    QStringList written = {nimbraLegalDocumentTitle(NimbraLegalDocument::privacyPolicy),
                           nimbraLegalDocumentIntroduction(NimbraLegalDocument::privacyPolicy)};
    for (const auto& section : nimbraLegalDocumentSections(NimbraLegalDocument::privacyPolicy))
      written << section.title << section.paragraphs;
    EXPECT_EQ(copied, written);
    delete overlay;
  }
  setInterfaceLanguage("zh-Hans");
}

// The toolkit lays a new text out a piece at a time, painting in between; the cards are drawn
// where their sections are even then, with nothing of a later card over the title.
TEST(LegalDocumentViewLook, TheCardsAreWhereTheirSectionsAreWhileTheTextIsStillBeingLaidOut) {
  for (const char* language : {"zh-Hans", "en"}) {
    SCOPED_TRACE(language);
    setInterfaceLanguage(language);
    NimbraLegalDocumentView view(nullptr);
    view.resize(620, 420);
    view.showDocument(NimbraLegalDocument::privacyPolicy);
    // Showing lays out the first piece of the text only; the rest follows on a timer.
    view.show();
    const QImage whileLaidOut = view.viewport()->grab().toImage();
    view.document()->documentLayout()->documentSize();
    const QImage laidOut = view.viewport()->grab().toImage();
    ASSERT_EQ(whileLaidOut.size(), laidOut.size());
    EXPECT_EQ(whileLaidOut, laidOut);
  }
  setInterfaceLanguage("zh-Hans");
}

TEST(LegalQuit, RefusingTheConsentTriggersTheWindowsQuitCommand) {
  QWidget window;
  auto* quit = new QAction(&window);
  quit->setObjectName(QStringLiteral("quit"));
  int quits = 0;
  QObject::connect(quit, &QAction::triggered, [&] { ++quits; });
  auto* host = new QWidget(&window);
  auto* overlay = static_cast<NimbraLegalOverlay*>(
      makeNimbraLegalOverlay(host, NimbraLegalDocument::privacyPolicy, true, [] {}, [] {}));
  window.show();
  QTest::mouseClick(overlay->refuseButton(), Qt::LeftButton);
  EXPECT_EQ(quits, 1);
}

// The root view with the application's own legal overlay and consent record.
class ConsentFlowTest : public ::testing::Test {
 protected:
  std::unique_ptr<NimbraRootView> makeRoot() {
    const NimbraOverlayTable application = nimbraOverlayTable();
    NimbraOverlayTable table;
    table.legalOverlay = application.legalOverlay;
    table.hasAcceptedCurrentLegalVersion = application.hasAcceptedCurrentLegalVersion;
    table.recordLegalConsent = application.recordLegalConsent;
    auto root = std::make_unique<NimbraRootView>(environment.dependencies(), nullptr, pages, table);
    root->resize(1200, 780);
    root->show();
    QCoreApplication::processEvents();
    return root;
  }
  static NimbraLegalOverlay* legal(NimbraRootView& root, Layer layer) {
    return dynamic_cast<NimbraLegalOverlay*>(root.overlayHost().overlay(layer));
  }

  // Made first: it empties the settings store, so each test starts as a first start.
  test::AppModelTestEnvironment environment;
  NimbraPageTable pages;
};

TEST_F(ConsentFlowTest, FirstStartAsksBeforeCapturingAcceptingStartsOnceAndALaterStartSkipsIt) {
  {
    auto root = makeRoot();
    NimbraLegalOverlay* consent = legal(*root, Layer::consent);
    ASSERT_NE(consent, nullptr);
    EXPECT_TRUE(consent->requiresConsent());
    EXPECT_EQ(consent->selectedDocument(), NimbraLegalDocument::privacyPolicy);
    EXPECT_EQ(environment.tunnel->observerInstalls, 0);
    EXPECT_TRUE(environment.tunnel->starts.empty());
    // Return does not accept.
    test::pressKey(*root, Qt::Key_Return);
    EXPECT_EQ(legal(*root, Layer::consent), consent);
    EXPECT_FALSE(hasAcceptedCurrentLegalVersion());

    QTest::mouseClick(consent->confirmationBox(), Qt::LeftButton);
    QTest::mouseClick(consent->acceptButton(), Qt::LeftButton);
    QTest::mouseClick(consent->acceptButton(), Qt::LeftButton);
    EXPECT_TRUE(hasAcceptedCurrentLegalVersion());
    EXPECT_EQ(UserDefaults::standard().stringValue(kLegalConsentAcceptedVersionKey), "v1");
    const auto date = UserDefaults::standard().doubleValue(kLegalConsentAcceptedDateKey);
    ASSERT_TRUE(date);
    EXPECT_GT(*date, 1.6e9);
    EXPECT_EQ(legal(*root, Layer::consent), nullptr);
    EXPECT_EQ(environment.tunnel->observerInstalls, 1);
    environment.advance(2s);
    EXPECT_EQ(environment.tunnel->observerInstalls, 1);
  }
  // The next start finds the record: no consent, the model starts at once.
  auto again = makeRoot();
  EXPECT_EQ(legal(*again, Layer::consent), nullptr);
  EXPECT_FALSE(again->overlayHost().isConsentPresented());
  EXPECT_EQ(environment.tunnel->observerInstalls, 2);
}

// A consent the settings file cannot keep (its folder a link that leads nowhere, or a file) would
// be asked for again at the next start: the window says at once that it was not written.
TEST_F(ConsentFlowTest, AConsentTheSettingsFileCannotKeepIsFollowedByTheCannotBeWrittenNotice) {
  test::UnwritableStandardSettings unwritable;
  auto root = makeRoot();
  NimbraLegalOverlay* consent = legal(*root, Layer::consent);
  ASSERT_NE(consent, nullptr);
  QTest::mouseClick(consent->confirmationBox(), Qt::LeftButton);
  QTest::mouseClick(consent->acceptButton(), Qt::LeftButton);
  QTest::mouseClick(consent->acceptButton(), Qt::LeftButton);
  EXPECT_TRUE(hasAcceptedCurrentLegalVersion()) << "in effect for this run";
  EXPECT_EQ(environment.tunnel->observerInstalls, 1) << "the run goes on";
  ASSERT_TRUE(environment.pumpUntil([&] { return root->model().alertMessage().has_value(); }));
  EXPECT_EQ(root->model().alertMessage(),
            qt::localizedFormat("刚才的设置已生效，但没有写入设置文件“%1$@”（%2$@），下次启动时可能丢失。请检查这个文件和它所在的文件夹能否写入，然后再试一次。",
                                QString::fromStdString(UserDefaults::standard().filePath().string()),
                                QString::fromStdString(unwritable.reason())));
}

TEST_F(ConsentFlowTest, ADocumentFromTheSettingsPageShowsForReadingAndReturnClosesIt) {
  recordLegalConsent();
  auto root = makeRoot();
  auto& host = root->overlayHost();
  host.requestLegalDocument(NimbraLegalDocument::termsOfService);
  NimbraLegalOverlay* reading = legal(*root, Layer::legalDocument);
  ASSERT_NE(reading, nullptr);
  EXPECT_FALSE(reading->requiresConsent());
  EXPECT_EQ(reading->selectedDocument(), NimbraLegalDocument::termsOfService);
  test::pressKey(*root, Qt::Key_Return);
  EXPECT_EQ(host.overlay(Layer::legalDocument), nullptr);
  EXPECT_FALSE(host.presentedLegalDocument());
  // It can be opened again afterwards.
  host.requestLegalDocument(NimbraLegalDocument::privacyPolicy);
  ASSERT_NE(legal(*root, Layer::legalDocument), nullptr);
  EXPECT_EQ(legal(*root, Layer::legalDocument)->selectedDocument(), NimbraLegalDocument::privacyPolicy);
}

}  // namespace
}  // namespace nimbra
