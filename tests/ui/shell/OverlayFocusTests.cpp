// Every modal layer of the window, as the application builds it, keeps the keyboard while it is
// up: Tab and Shift+Tab stay inside it, the page and the sidebar beneath take neither the focus
// nor a key, and the focus comes back to where it was when the layer closes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>

#include "records/http/HTTPStreamParser.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/ui/shell/ShellTestSupport.h"
#include "ui/certificates/CertificateHelpSheet.h"
#include "ui/certificates/CertificateManagerSheet.h"
#include "ui/certificates/CertificateView.h"
#include "ui/certificates/ScopeSection.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraModalLayer.h"
#include "ui/kit/NimbraOverlay.h"
#include "ui/sessions/AllTransactionsPopover.h"
#include "ui/shell/NimbraConfirmationOverlay.h"
#include "ui/shell/NimbraGlobalStatusBar.h"
#include "ui/shell/NimbraLegalOverlay.h"
#include "ui/shell/NimbraOverlayHost.h"
#include "ui/shell/NimbraSidebar.h"

namespace nimbra {
namespace {

using Layer = NimbraOverlayHost::Layer;

bool holds(const QWidget* layer, const QWidget* widget) {
  return layer && widget && (widget == layer || layer->isAncestorOf(widget));
}

// The widget that is a modal layer and holds `widget`.
QWidget* layerHolding(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (w->findChild<NimbraModalLayer*>(QString(), Qt::FindDirectChildrenOnly)) return w;
  }
  return nullptr;
}

SharedHTTPTransactions threeTransactions() {
  const std::string_view request =
      "GET /one HTTP/1.1\r\nHost: a.test\r\n\r\nGET /two HTTP/1.1\r\nHost: a.test\r\n\r\n"
      "GET /three HTTP/1.1\r\nHost: a.test\r\n\r\n";
  const std::string_view response =
      "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"
      "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  auto entry = std::make_shared<HTTPTransactionCacheEntry>();
  entry->transactions = parseHTTPTransactions(
      {reinterpret_cast<const std::uint8_t*>(request.data()), request.size()},
      {reinterpret_cast<const std::uint8_t*>(response.data()), response.size()}, false);
  return entry;
}

class OverlayFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pages switch at once.
    NimbraAppearance::instance().setReduceMotion(true);
    NimbraOverlayTable overlays = nimbraOverlayTable();
    overlays.hasAcceptedCurrentLegalVersion = [this] { return consentOnRecord; };
    overlays.recordLegalConsent = [this](NimbraAppModel&) { consentOnRecord = true; };
    root = std::make_unique<NimbraRootView>(environment.dependencies(), nullptr, nimbraPageTable(), overlays);
    root->resize(1500, 960);
    root->show();
    QApplication::setActiveWindow(root.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
  }
  void TearDown() override {
    root.reset();
    NimbraAppearance::instance().setReduceMotion(false);
  }

  NimbraOverlayHost& host() { return root->overlayHost(); }
  NimbraAppModel& model() { return root->model(); }
  CertificateView* certificates() { return qobject_cast<CertificateView*>(root->currentPage()); }
  static QWidget* focus() { return QApplication::focusWidget(); }
  static const char* nameOf(const QWidget* widget) { return widget ? widget->metaObject()->className() : "no focus"; }
  // A key as the keyboard gives it: to the widget with the focus.
  static void type(Qt::Key key) {
    ASSERT_NE(focus(), nullptr);
    QTest::keyClick(focus(), key);
  }

  // Made first: it empties the settings store.
  test::AppModelTestEnvironment environment;
  bool consentOnRecord = true;
  std::unique_ptr<NimbraRootView> root;
};

// Each kind of modal layer of the window, opened and closed the way the application does.
enum class Kind {
  firstStartConsent,
  legalDocument,
  exportConfirmation,
  settingsConfirmation,
  certificateConfirmation,
  notice,
  proxySetupGuide,
  proxyStopGuide,
  rulesImportGuide,
  certificateHelpSheet,
  certificateManagerSheet,
  scopeEditorPopup,
  allTransactionsPopover,
};

std::string nameOf(Kind kind) {
  switch (kind) {
    case Kind::firstStartConsent: return "FirstStartConsent";
    case Kind::legalDocument: return "LegalDocument";
    case Kind::exportConfirmation: return "ExportConfirmation";
    case Kind::settingsConfirmation: return "SettingsConfirmation";
    case Kind::certificateConfirmation: return "CertificateConfirmation";
    case Kind::notice: return "Notice";
    case Kind::proxySetupGuide: return "ProxySetupGuide";
    case Kind::proxyStopGuide: return "ProxyStopGuide";
    case Kind::rulesImportGuide: return "RulesImportGuide";
    case Kind::certificateHelpSheet: return "CertificateHelpSheet";
    case Kind::certificateManagerSheet: return "CertificateManagerSheet";
    case Kind::scopeEditorPopup: return "ScopeEditorPopup";
    case Kind::allTransactionsPopover: return "AllTransactionsPopover";
  }
  return {};
}

class EveryOverlay : public OverlayFocusTest, public ::testing::WithParamInterface<Kind> {
 protected:
  NimbraSection pageBeneath() const {
    switch (GetParam()) {
      case Kind::legalDocument:
      case Kind::settingsConfirmation: return NimbraSection::settings;
      case Kind::certificateConfirmation:
      case Kind::certificateHelpSheet:
      case Kind::certificateManagerSheet:
      case Kind::scopeEditorPopup: return NimbraSection::certificates;
      case Kind::rulesImportGuide: return NimbraSection::rules;
      case Kind::allTransactionsPopover: return NimbraSection::sessions;
      default: return NimbraSection::capture;
    }
  }

  NimbraLegalOverlay* legal(Layer layer) { return dynamic_cast<NimbraLegalOverlay*>(host().overlay(layer)); }

  QWidget* open() {
    switch (GetParam()) {
      case Kind::firstStartConsent:
        consentOnRecord = false;
        host().startAfterConsent([] {});
        return host().overlay(Layer::consent);
      case Kind::legalDocument:
        host().requestLegalDocument(NimbraLegalDocument::termsOfService);
        return host().overlay(Layer::legalDocument);
      case Kind::exportConfirmation:
        host().requestExportConfirmation(test::confirmation(QStringLiteral("Export")), [] {});
        return host().overlay(Layer::captureExport);
      case Kind::settingsConfirmation:
        host().requestSettingsConfirmation({test::confirmation(QStringLiteral("Apply")), {}});
        return host().overlay(Layer::settings);
      case Kind::certificateConfirmation:
        host().requestCertificateConfirmation({test::confirmation(QStringLiteral("Trust")), {}});
        return host().overlay(Layer::certificate);
      case Kind::notice:
        model().setAlertMessage(QStringLiteral("The capture file could not be written."));
        return host().notice();
      case Kind::proxySetupGuide:
        model().setProxySetupGuidePresented(true);
        return host().overlay(Layer::proxySetupGuide);
      case Kind::proxyStopGuide:
        model().setProxyStopGuidePresented(true);
        return host().overlay(Layer::proxyStopGuide);
      case Kind::rulesImportGuide:
        host().requestImportGuide([] {});
        return host().overlay(Layer::rulesImport);
      case Kind::certificateHelpSheet:
        certificates()->setShowingHelp(true);
        return layerHolding(certificates()->helpSheet());
      case Kind::certificateManagerSheet:
        certificates()->setShowingManager(true);
        return layerHolding(certificates()->managerSheet());
      case Kind::scopeEditorPopup:
        certificates()->scopeSection()->setAddingScopeValue(true);
        return certificates()->scopeSection()->editor();
      case Kind::allTransactionsPopover: {
        auto* popover = new AllTransactionsPopover(root->currentPage());
        popover->present(threeTransactions(), 1, root->sidebar());
        return popover;
      }
    }
    return nullptr;
  }

  // As the user closes it: its button, Return, or Esc.
  void close(QWidget* layer) {
    switch (GetParam()) {
      case Kind::firstStartConsent:
        legal(Layer::consent)->confirmationBox()->click();
        legal(Layer::consent)->acceptButton()->click();
        return;
      case Kind::legalDocument: legal(Layer::legalDocument)->doneButton()->click(); return;
      case Kind::notice: type(Qt::Key_Return); return;
      case Kind::scopeEditorPopup: static_cast<ScopeEntryEditor*>(layer)->cancelButton()->click(); return;
      case Kind::allTransactionsPopover: static_cast<AllTransactionsPopover*>(layer)->closeButton()->click(); return;
      default: type(Qt::Key_Escape); return;
    }
  }
};

// The keyboard is on a sidebar row of another page when the layer comes up. While it is up, Tab
// and Shift+Tab visit the same controls, all inside it, and go round; the row takes neither the
// focus nor a key (Space does not switch the page). Closing it gives the focus back to the row.
TEST_P(EveryOverlay, KeepsTheKeyboardWhileUpAndGivesTheFocusBack) {
  const NimbraSection page = pageBeneath();
  model().setSelectedSection(page);
  ASSERT_EQ(root->displayedSection(), page);
  const NimbraSection other = page == NimbraSection::rules ? NimbraSection::sessions : NimbraSection::rules;
  QWidget* row = root->sidebar()->row(other);
  row->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(focus(), row);

  QPointer<QWidget> layer = open();
  ASSERT_NE(layer, nullptr);
  EXPECT_TRUE(holds(layer, focus())) << nameOf(focus());

  std::set<QWidget*> forward;
  std::set<QWidget*> backward;
  for (int i = 0; i < 24; ++i) {
    type(Qt::Key_Tab);
    ASSERT_TRUE(holds(layer, focus())) << "Tab " << i + 1 << " reached " << nameOf(focus());
    forward.insert(focus());
  }
  for (int i = 0; i < 24; ++i) {
    type(Qt::Key_Backtab);
    ASSERT_TRUE(holds(layer, focus())) << "Shift+Tab " << i + 1 << " reached " << nameOf(focus());
    backward.insert(focus());
  }
  EXPECT_FALSE(forward.empty());
  EXPECT_EQ(forward, backward);

  QWidget* inside = focus();
  row->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(focus(), inside) << nameOf(focus());
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Down, Qt::Key_Up}) QTest::keyClick(row, key);
  EXPECT_EQ(model().selectedSection(), page);
  EXPECT_EQ(root->displayedSection(), page);

  close(layer);
  EXPECT_EQ(focus(), row) << nameOf(focus());
}

// Opened and closed, the layer tells a screen reader nothing on its way out: each event about it
// or what it holds would be read once it is deleted, of an object no longer there ("Event is from
// potentially-defunct source").
TEST_P(EveryOverlay, TellsNothingOfItselfOnItsWayOut) {
  const NimbraSection page = pageBeneath();
  model().setSelectedSection(page);
  ASSERT_EQ(root->displayedSection(), page);
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  test::AccessibilityEventRecorder recorder;
  QPointer<QWidget> layer = open();
  ASSERT_NE(layer, nullptr);
  QApplication::processEvents();
  // What the user did in it before closing it was told while it was there.
  if (GetParam() == Kind::firstStartConsent) {
    legal(Layer::consent)->confirmationBox()->click();
    QApplication::processEvents();
    recorder.clear();
    legal(Layer::consent)->acceptButton()->click();
  } else {
    recorder.clear();
    close(layer);
  }
  // Gone once its way out is over; a layer kept for later stays.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return layer.isNull() || !layer->isVisible();
  }));
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(recorder.busEventsAboutGoneObjects().join(u'\n').toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(OverlayFocus, EveryOverlay,
                         ::testing::Values(Kind::firstStartConsent, Kind::legalDocument, Kind::exportConfirmation,
                                           Kind::settingsConfirmation, Kind::certificateConfirmation, Kind::notice,
                                           Kind::proxySetupGuide, Kind::proxyStopGuide, Kind::rulesImportGuide,
                                           Kind::certificateHelpSheet, Kind::certificateManagerSheet,
                                           Kind::scopeEditorPopup, Kind::allTransactionsPopover),
                         [](const ::testing::TestParamInfo<Kind>& info) { return nameOf(info.param); });

// Going through every page and back, what a screen reader is told is about what is still there:
// a page switched away tells nothing on its way out.
TEST_F(OverlayFocusTest, AWalkThroughEveryPageTellsNothingOfAPageGone) {
  // The keyboard on the status bar, which stays: a sidebar row with the keyboard is told anew
  // with each page, as a new object.
  root->findChild<NimbraGlobalStatusBar*>()->rulesButton()->setFocus(Qt::TabFocusReason);
  test::AccessibilityEventRecorder recorder;
  for (int round = 0; round < 2; ++round) {
    for (const NimbraSection section : kAllNimbraSections) {
      recorder.clear();
      model().setSelectedSection(section);
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
      EXPECT_EQ(recorder.busEventsAboutGoneObjects().join(u'\n').toStdString(), "") << to_string(section);
    }
  }
}

// Going through every page from the sidebar by keys, as a screen reader user does (Tab or
// Shift+Tab to the page's tab, Space), the keyboard stays on the tab that switched, which is told
// again with its page in place, and everything a screen reader is told is about an object still
// there: the tab told again is the object it was, never one made anew under the screen reader.
TEST_F(OverlayFocusTest, PageSwitchesFromTheSidebarByKeysTellNothingOfAnObjectGone) {
  QWidget* first = root->sidebar()->row(NimbraSection::capture);
  first->setFocus(Qt::TabFocusReason);
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  };
  settle();
  test::AccessibilityEventRecorder recorder;
  std::vector<NimbraSection> walk(kAllNimbraSections.begin() + 1, kAllNimbraSections.end());
  walk.insert(walk.end(), kAllNimbraSections.rbegin() + 1, kAllNimbraSections.rend());
  NimbraSection before = NimbraSection::capture;
  for (const NimbraSection section : walk) {
    SCOPED_TRACE(to_string(section));
    QWidget* tab = root->sidebar()->row(section);
    const QAccessible::Id tabObject = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(tab));
    type(static_cast<int>(section) > static_cast<int>(before) ? Qt::Key_Tab : Qt::Key_Backtab);
    ASSERT_EQ(focus(), tab) << nameOf(focus());
    type(Qt::Key_Space);
    settle();
    ASSERT_EQ(root->displayedSection(), section);
    EXPECT_EQ(focus(), tab) << nameOf(focus());
    const auto told = recorder.focusEvents();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().object, tab) << "told again with its page";
    EXPECT_EQ(told.back().id, tabObject) << "told as an object made anew";
    EXPECT_EQ(recorder.busEventsAboutGoneObjects().join(u'\n').toStdString(), "");
    recorder.clear();
    before = section;
  }
}

// A notice over a confirmation takes the keyboard, and gives it back to the confirmation's
// control that had it; the confirmation gives it back to the page.
TEST_F(OverlayFocusTest, ANoticeOverAConfirmationGivesTheFocusBackToIt) {
  QWidget* row = root->sidebar()->row(NimbraSection::rules);
  row->setFocus(Qt::TabFocusReason);
  host().requestExportConfirmation(test::confirmation(QStringLiteral("Export")), [] {});
  QWidget* confirmation = host().overlay(Layer::captureExport);
  type(Qt::Key_Tab);
  QWidget* chosen = focus();
  ASSERT_TRUE(holds(confirmation, chosen));
  model().setAlertMessage(QStringLiteral("Something went wrong."));
  EXPECT_TRUE(holds(host().notice(), focus()));
  // A second message replaces the notice; the keyboard stays on the notice.
  model().setAlertMessage(QStringLiteral("Something else went wrong."));
  EXPECT_TRUE(holds(host().notice(), focus()));
  type(Qt::Key_Return);
  EXPECT_EQ(focus(), chosen);
  type(Qt::Key_Escape);
  EXPECT_EQ(focus(), row);
}

// A guide the model opens while the notice is up comes beneath it and waits for its turn.
TEST_F(OverlayFocusTest, AnOverlayShownBeneathTheNoticeGetsTheKeyboardOnlyAfterIt) {
  QWidget* row = root->sidebar()->row(NimbraSection::rules);
  row->setFocus(Qt::TabFocusReason);
  model().setAlertMessage(QStringLiteral("Something went wrong."));
  model().setProxyStopGuidePresented(true);
  NimbraOverlay* guide = host().overlay(Layer::proxyStopGuide);
  ASSERT_NE(guide, nullptr);
  EXPECT_TRUE(holds(host().notice(), focus()));
  type(Qt::Key_Return);
  EXPECT_TRUE(holds(guide, focus()));
  type(Qt::Key_Escape);
  EXPECT_EQ(focus(), row);
}

}  // namespace
}  // namespace nimbra
