#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/TunnelManagerCaptureTunnel.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/WidgetTreeChecks.h"
#include "tests/ui/sessions/CapturedSessionsFixture.h"
#include "tests/ui/sessions/payload/ManualTaskRunner.h"
#include "ui/kit/CaptureExportConfirmation.h"
#include "ui/kit/NimbraBadge.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraEmptyState.h"
#include "ui/kit/NimbraFocusKeeper.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraToastCard.h"
#include "ui/kit/NimbraToastPresenter.h"
#include "ui/sessions/AllTransactionsPopover.h"
#include "ui/sessions/HTTPUnavailableNotice.h"
#include "ui/sessions/SessionDetailHeader.h"
#include "ui/sessions/SessionDetailPane.h"
#include "ui/sessions/SessionDetailTabBar.h"
#include "ui/sessions/SessionFilterButton.h"
#include "ui/sessions/SessionListEmptyState.h"
#include "ui/sessions/SessionListModel.h"
#include "ui/sessions/SessionListView.h"
#include "ui/sessions/SessionListPanel.h"
#include "ui/sessions/SessionListTitleBlock.h"
#include "ui/sessions/SessionOverview.h"
#include "ui/sessions/SessionSearchField.h"
#include "ui/sessions/SessionsHeaderBar.h"
#include "ui/sessions/SessionsPageState.h"
#include "ui/sessions/SessionsView.h"
#include "ui/sessions/StatusCodeColor.h"
#include "ui/sessions/TransactionNavigatorCard.h"
#include "ui/sessions/payload/HeaderParameterTable.h"
#include "ui/sessions/payload/HeaderRowsView.h"
#include "ui/sessions/payload/PayloadCopyButton.h"
#include "ui/sessions/payload/PayloadPanelState.h"
#include "ui/sessions/payload/PayloadPresentationPicker.h"
#include "ui/sessions/payload/PayloadTextView.h"
#include "ui/sessions/payload/SessionPayloadPanel.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Status = TunnelManager::Status;

// The first element of the accessibility tree under `root`, depth first, that `matches`.
QAccessibleInterface* findAccessible(QWidget* root, const std::function<bool(QAccessibleInterface*)>& matches) {
  std::vector<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(root)};
  while (!pending.empty()) {
    QAccessibleInterface* element = pending.back();
    pending.pop_back();
    if (!element) continue;
    if (matches(element)) return element;
    for (int i = element->childCount() - 1; i >= 0; --i) pending.push_back(element->child(i));
  }
  return nullptr;
}

// An event as `type class child n "name"`, for messages.
QString describedEvent(const test::AccessibilityEventRecorder::Event& event) {
  return QStringLiteral("%1 %2 child %3 \"%4\"").arg(int(event.type), 0, 16).arg(event.className).arg(event.child).arg(event.name);
}

// The window's overlay host as the page sees it: keeps each export or clear request until the
// test confirms it.
class FakePageHost final : public NimbraPageHost {
 public:
  struct Request {
    std::shared_ptr<const NimbraConfirmationContent> content;
    std::function<void()> action;
  };
  void requestExportConfirmation(std::shared_ptr<const NimbraConfirmationContent> content,
                                 std::function<void()> action) override {
    requests.push_back({std::move(content), std::move(action)});
  }
  void requestSettingsConfirmation(NimbraConfirmationRequest) override {}
  void requestCertificateConfirmation(NimbraConfirmationRequest) override {}
  void requestImportGuide(std::function<void()>) override {}
  void requestLegalDocument(NimbraLegalDocument) override {}
  int rulesPageToastSignal() const override { return 0; }

  CaptureExportConfirmation::Kind lastKind() const {
    return dynamic_cast<const CaptureExportConfirmation&>(*requests.back().content).kind();
  }
  void confirm() { requests.back().action(); }

  std::vector<Request> requests;
};

// The page as the window shows it (wide), over the real model and reader of the test capture
// file; the page's background work waits until the test finishes it.
class SessionsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.load();
    view = std::make_unique<SessionsView>(NimbraPageContext{model(), host, *fixture.environment.scheduler}, nullptr,
                                          searches, inspections, renders);
    view->resize(1360, 942);
    view->show();
    QApplication::processEvents();
  }

  NimbraAppModel& model() { return *fixture.model; }
  SessionsPageState& state() { return view->state(); }
  QListView* list() { return view->listPanel()->listView(); }
  SessionListModel* rows() { return view->listPanel()->listModel(); }
  SessionDetailPane* detail() { return view->detailPane(); }
  TransactionNavigatorCard* navigator() { return detail()->navigator(); }

  std::vector<std::string> listedIDs() {
    std::vector<std::string> ids;
    for (int row = 0; row < rows()->rowCount(); ++row) ids.push_back(rows()->resultAt(row).id());
    return ids;
  }

  // A click near the leading edge of the session's row: the whole row takes clicks.
  void clickRowOf(const std::string& id) {
    const int row = rows()->rowOf(id);
    ASSERT_GE(row, 0) << id;
    const QRect rect = list()->visualRect(rows()->index(row));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 3, rect.bottom() - 3));
  }

  std::vector<std::string> panelIDs() {
    std::vector<std::string> ids;
    for (auto* panel : detail()->payloadPanels()) ids.push_back(panel->payload().id);
    return ids;
  }

  std::optional<NimbraToast> toast() { return view->toasts().current(); }

  // The session's detail shown in full, and the keyboard in the list on its row.
  void showInFullWithTheKeyboardOnItsRow(const std::string& id) {
    clickRowOf(id);
    inspections.finishAll();
    renders.finishAll();
    QApplication::processEvents();
    QApplication::setActiveWindow(view.get());
    list()->setFocus(Qt::OtherFocusReason);
  }

  // With the chosen session's row picked, the keyboard comes into the list by Tab from the control
  // before it and by Shift+Tab from the one after it; `check` sees each arrival's events and the row.
  void tabIntoTheListFromEitherSide(const std::function<void(const test::AccessibilityEventRecorder&, int row)>& check) {
    clickRowOf(fixture.sessions.shop);
    inspections.finishAll();
    renders.finishAll();
    QApplication::setActiveWindow(view.get());
    QWidget* before = view->listPanel()->titleBlock()->filterButtons().back();
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list());
    QTest::keyClick(list(), Qt::Key_Tab);
    QWidget* after = QApplication::focusWidget();
    ASSERT_NE(after, list());
    const int row = rows()->rowOf(fixture.sessions.shop);
    struct Case {
      const char* way;
      QWidget* from;
      Qt::Key key;
    };
    for (const Case& c : {Case{"Tab", before, Qt::Key_Tab}, Case{"Shift+Tab", after, Qt::Key_Backtab}}) {
      SCOPED_TRACE(c.way);
      c.from->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      test::AccessibilityEventRecorder recorder;
      QTest::keyClick(c.from, c.key);
      QApplication::processEvents();
      ASSERT_EQ(QApplication::focusWidget(), list());
      check(recorder, row);
    }
  }

  // The session row's text as a screen reader is told it.
  std::string rowText(int row) { return rows()->data(rows()->index(row), Qt::AccessibleTextRole).toString().toStdString(); }

  // The rows the list told of as it took the keyboard, in order.
  std::vector<std::string> toldRows(const test::AccessibilityEventRecorder& recorder) {
    std::vector<std::string> told;
    for (const auto& event : recorder.focusEvents()) {
      EXPECT_EQ(event.object, list());
      told.push_back(event.name.toStdString());
    }
    return told;
  }

  // All that was told, an event a line, for a failure's message.
  static std::string told(const test::AccessibilityEventRecorder& recorder) {
    QStringList lines;
    for (const auto& event : recorder.busEvents())
      lines << QStringLiteral("%1 %2 \"%3\"").arg(int(event.type), 0, 16).arg(event.className, event.name);
    return lines.join(u'\n').toStdString();
  }

  // Time goes by on the page's clock, and the inspections and renders it lets start are done.
  void pass(std::chrono::milliseconds time) {
    fixture.environment.advance(time);
    inspections.finishAll();
    renders.finishAll();
    QApplication::processEvents();
  }

  // Records sessions "<name>-1" to "<name>-<count>", each a GET of /<name>/<i> from
  // <name><i>.example.test:80, answered with {"<name>":<i>,"items":["a","b"]} when `answered`, and
  // waits until the model lists them. The ids, in that order (the list shows the last first).
  std::vector<std::string> captureNumberedSessions(const std::string& name, int count, bool answered) {
    std::vector<std::string> ids;
    for (int i = 1; i <= count; ++i) {
      const std::string id = name + "-" + std::to_string(i);
      const std::string host = name + std::to_string(i) + ".example.test";
      fixture.appendChunk(id, host, 80, "GET /" + name + "/" + std::to_string(i) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
      if (answered) {
        const std::string body = "{\"" + name + "\":" + std::to_string(i) + ",\"items\":[\"a\",\"b\"]}";
        fixture.appendChunk(id, host, 80,
                            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body,
                            false);
      }
      ids.push_back(id);
    }
    fixture.waitForNewRevision();
    return ids;
  }

  // Records a connection with one chunk each way and waits until the model lists it.
  void capture(const std::string& id, const std::string& host, const std::string& request,
               const std::string& response = {}) {
    fixture.appendChunk(id, host, 80, request);
    // The writer keeps at most 64 KiB of one chunk: a long answer arrives in several.
    for (std::size_t offset = 0; offset < response.size(); offset += 32 * 1024)
      fixture.appendChunk(id, host, 80, response.substr(offset, 32 * 1024), false);
    fixture.waitForNewRevision();
  }

  test::CapturedSessionsModel fixture;
  FakePageHost host;
  test::ManualTaskRunner searches;
  test::ManualTaskRunner inspections;
  test::ManualTaskRunner renders;
  std::unique_ptr<SessionsView> view;
};

TEST_F(SessionsViewTest, ListsTheCapturedSessionsNewestFirst) {
  EXPECT_EQ(listedIDs(), fixture.sessions.newestFirst());
  EXPECT_EQ(view->listPanel()->titleBlock()->countLabel()->text(), QStringLiteral("6 个连接"));
  const QString accessible = rows()->data(rows()->index(0), Qt::AccessibleTextRole).toString();
  EXPECT_TRUE(accessible.startsWith(QStringLiteral("poll.example.test:443, poll.example.test, HTTPS 明文")))
      << accessible.toStdString();
}

TEST_F(SessionsViewTest, ClickingARowSelectsItsSessionAndShowsItsDetail) {
  clickRowOf(fixture.sessions.shop);
  EXPECT_EQ(model().selectedSessionID(), fixture.sessions.shop);
  EXPECT_TRUE(rows()->isSelected(rows()->rowOf(fixture.sessions.shop)));
  EXPECT_EQ(detail()->header()->addressLabel()->text(), QStringLiteral("shop.example.test:443"));
  EXPECT_TRUE(detail()->header()->plaintextBadge()->isVisibleTo(detail()));
  EXPECT_TRUE(detail()->parsingCard()->isVisibleTo(detail())) << "while the new session is parsed";
  EXPECT_TRUE(detail()->payloadPanels().empty());

  inspections.finishAll();
  EXPECT_FALSE(detail()->parsingCard()->isVisibleTo(detail()));
  ASSERT_TRUE(navigator()->isVisibleTo(detail()));
  EXPECT_EQ(navigator()->counterLabel()->text(), QStringLiteral("1 / 3"));
  EXPECT_FALSE(navigator()->previousButton()->isEnabled());
  EXPECT_TRUE(navigator()->nextButton()->isEnabled());
  const std::string base = fixture.sessions.shop + "-0";
  EXPECT_EQ(panelIDs(), (std::vector<std::string>{base + "-request-header", base + "-request-body",
                                                  base + "-response-header", base + "-response-body"}));
}

// Going to another transaction is spoken, by the buttons or the list of all: the counter and
// the summary, since the focus stays where it was. A session chosen, or chosen again, is not.
TEST_F(SessionsViewTest, MovingToAnotherTransactionIsSpokenButChoosingASessionIsNot) {
  test::AccessibilityEventRecorder recorder;
  clickRowOf(fixture.sessions.shop);
  inspections.finishAll();
  QTest::mouseClick(navigator()->nextButton(), Qt::LeftButton);
  emit model().sessionsChanged();  // a refresh of the same place
  QCoreApplication::processEvents();
  QTest::mouseClick(navigator()->allTransactionsButton(), Qt::LeftButton);
  auto* popover = detail()->allTransactionsPopover();
  ASSERT_NE(popover, nullptr);
  const QRect third = popover->listView()->visualRect(popover->listModel()->index(2));
  QTest::mouseClick(popover->listView()->viewport(), Qt::LeftButton, {}, third.center());
  ASSERT_EQ(navigator()->counterLabel()->text(), QStringLiteral("3 / 3"));
  QStringList spoken = recorder.announcements();
  ASSERT_EQ(spoken.size(), 2) << spoken.join(u'\n').toStdString();
  EXPECT_TRUE(spoken[0].startsWith(QStringLiteral("2 / 3 POST ")) && spoken[0].contains(QStringLiteral(" 302 ")))
      << spoken[0].toStdString();
  EXPECT_EQ(spoken[1], QStringLiteral("3 / 3 ") + navigator()->summaryRow()->spokenSummary());

  recorder.clear();
  clickRowOf(fixture.sessions.poll);
  inspections.finishAll();
  clickRowOf(fixture.sessions.api);
  inspections.finishAll();
  clickRowOf(fixture.sessions.shop);
  inspections.finishAll();
  EXPECT_EQ(recorder.announcements(), QStringList());
}

TEST_F(SessionsViewTest, TheNavigatorMovesBetweenTransactionsAndItsListChoosesOne) {
  clickRowOf(fixture.sessions.shop);
  inspections.finishAll();
  QTest::mouseClick(navigator()->nextButton(), Qt::LeftButton);
  EXPECT_EQ(navigator()->counterLabel()->text(), QStringLiteral("2 / 3"));
  EXPECT_EQ(navigator()->summaryRow()->summary().method, "POST");
  EXPECT_EQ(navigator()->summaryRow()->statusText(), QStringLiteral("302"));
  EXPECT_EQ(panelIDs().front(), fixture.sessions.shop + "-1-request-header") << "new panels for the new transaction";

  QTest::mouseClick(navigator()->nextButton(), Qt::LeftButton);
  EXPECT_EQ(navigator()->counterLabel()->text(), QStringLiteral("3 / 3"));
  EXPECT_FALSE(navigator()->nextButton()->isEnabled());
  EXPECT_TRUE(isFailureStatusCode(navigator()->summaryRow()->summary().statusCode));
  QTest::mouseClick(navigator()->previousButton(), Qt::LeftButton);
  EXPECT_EQ(navigator()->counterLabel()->text(), QStringLiteral("2 / 3"));

  QTest::mouseClick(navigator()->allTransactionsButton(), Qt::LeftButton);
  auto* popover = detail()->allTransactionsPopover();
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(popover->isVisible());
  EXPECT_EQ(popover->listModel()->rowCount(), 3);
  EXPECT_EQ(popover->subtitleLabel()->text(), QStringLiteral("共 3 条，点击可切换详情"));
  const QRect third = popover->listView()->visualRect(popover->listModel()->index(2));
  QTest::mouseClick(popover->listView()->viewport(), Qt::LeftButton, {}, third.center());
  EXPECT_FALSE(popover->isVisible());
  EXPECT_FALSE(state().isShowingAllTransactions());
  EXPECT_EQ(navigator()->counterLabel()->text(), QStringLiteral("3 / 3"));

  // The raw tab shows the connection's streams without the navigator.
  QTest::mouseClick(detail()->tabBar()->button(SessionDetailTab::raw), Qt::LeftButton);
  EXPECT_FALSE(navigator()->isVisibleTo(detail()));
  EXPECT_EQ(panelIDs(), (std::vector<std::string>{fixture.sessions.shop + "-2-request-raw",
                                                  fixture.sessions.shop + "-2-response-raw"}));
}

TEST_F(SessionsViewTest, ManyTransactionsShowABarAndOneShowsNoNavigator) {
  inspections.finishAll();  // the newest session, polled twenty times
  ASSERT_TRUE(navigator()->isVisibleTo(detail()));
  EXPECT_FALSE(navigator()->positionIndicator()->showsDots());
  EXPECT_EQ(navigator()->positionIndicator()->filledWidth(), 10.0) << "the first of twenty: the least fill";
  clickRowOf(fixture.sessions.api);
  inspections.finishAll();
  EXPECT_FALSE(navigator()->isVisibleTo(detail()));
  EXPECT_EQ(detail()->payloadPanels().size(), 4u);
}

TEST_F(SessionsViewTest, SessionsWithoutHTTPExplainWhyAndStillShowTheirStreams) {
  clickRowOf(fixture.sessions.cdn);
  inspections.finishAll();
  ASSERT_TRUE(detail()->notice()->isVisibleTo(detail()));
  EXPECT_EQ(detail()->notice()->titleLabel()->text(), QStringLiteral("当前连接仍是加密 TLS"));
  EXPECT_FALSE(detail()->notice()->settingsButton()->isVisibleTo(detail()));
  EXPECT_TRUE(detail()->payloadPanels().empty());
  QTest::mouseClick(detail()->tabBar()->button(SessionDetailTab::raw), Qt::LeftButton);
  EXPECT_FALSE(detail()->notice()->isVisibleTo(detail()));
  EXPECT_EQ(detail()->payloadPanels().size(), 2u);

  clickRowOf(fixture.sessions.tracker);
  inspections.finishAll();
  EXPECT_EQ(state().detailTab(), SessionDetailTab::raw) << "the tab stays as chosen";
  QTest::mouseClick(detail()->tabBar()->button(SessionDetailTab::body), Qt::LeftButton);
  EXPECT_EQ(detail()->notice()->titleLabel()->text(), QStringLiteral("当前仅记录元数据"));
}

TEST_F(SessionsViewTest, FilterButtonsNarrowTheList) {
  const auto& buttons = view->listPanel()->titleBlock()->filterButtons();
  QTest::mouseClick(buttons[3], Qt::LeftButton);
  EXPECT_EQ(state().protocolFilter(), "HTTPS 明文");
  EXPECT_EQ(listedIDs(), (std::vector<std::string>{fixture.sessions.poll, fixture.sessions.shop}));
  EXPECT_TRUE(buttons[3]->isSelected());
  EXPECT_EQ(buttons[3]->fillColor(), nimbraDeepGreen());
  EXPECT_EQ(buttons[3]->labelColor(), QColor(Qt::white));
  EXPECT_FALSE(buttons[3]->borderColor());
  EXPECT_TRUE(buttons[0]->borderColor());
  QTest::mouseClick(buttons[2], Qt::LeftButton);
  EXPECT_EQ(listedIDs(), (std::vector<std::string>{fixture.sessions.tracker, fixture.sessions.cdn}));
  EXPECT_EQ(model().selectedSessionID(), fixture.sessions.poll) << "hiding the selected session keeps it selected";
}

TEST_F(SessionsViewTest, TheSearchFieldFindsContentAndItsClearButtonBringsTheListBackAtOnce) {
  auto* field = view->headerBar()->searchField();
  QTest::keyClicks(field->lineEdit(), QStringLiteral("croissant"));
  EXPECT_TRUE(field->clearButton()->isVisibleTo(field));
  fixture.environment.advance(SessionsPageState::kSearchDebounce);
  searches.finishAll();
  EXPECT_EQ(listedIDs(), (std::vector<std::string>{fixture.sessions.shop, fixture.sessions.api}));
  EXPECT_EQ(view->listPanel()->titleBlock()->countLabel()->text(), QStringLiteral("2 个搜索结果"));
  const auto& shop = rows()->resultAt(0);
  EXPECT_TRUE(shop.matches.contains(SessionSearchMatchLocation::requestContent));

  QTest::mouseClick(field->clearButton(), Qt::LeftButton);
  EXPECT_TRUE(field->lineEdit()->text().isEmpty());
  EXPECT_FALSE(field->clearButton()->isVisibleTo(field));
  EXPECT_EQ(listedIDs(), fixture.sessions.newestFirst());
}

// Text put into the search field without a key (a screen reader's paste, voice control, a script
// through assistive technology's editable text) searches as typing does, and emptying it that way
// brings the whole list back.
TEST_F(SessionsViewTest, TextPutInTheSearchFieldThroughAssistiveTechnologySearches) {
  auto* field = view->headerBar()->searchField();
  QAccessibleEditableTextInterface* editable =
      QAccessible::queryAccessibleInterface(field->lineEdit())->editableTextInterface();
  ASSERT_TRUE(editable);
  editable->replaceText(0, -1, QStringLiteral("croissant"));
  EXPECT_EQ(state().searchText(), QStringLiteral("croissant"));
  EXPECT_TRUE(field->clearButton()->isVisibleTo(field));
  fixture.environment.advance(SessionsPageState::kSearchDebounce);
  searches.finishAll();
  EXPECT_EQ(listedIDs(), (std::vector<std::string>{fixture.sessions.shop, fixture.sessions.api}));

  editable->deleteText(0, -1);
  EXPECT_TRUE(field->lineEdit()->text().isEmpty());
  EXPECT_FALSE(field->clearButton()->isVisibleTo(field));
  EXPECT_EQ(listedIDs(), fixture.sessions.newestFirst()) << "emptied, the field shows no stale results under it";

  editable->insertText(0, QStringLiteral("croiss"));
  editable->insertText(6, QStringLiteral("ant"));
  fixture.environment.advance(SessionsPageState::kSearchDebounce);
  searches.finishAll();
  EXPECT_EQ(state().searchText(), QStringLiteral("croissant"));
  EXPECT_EQ(listedIDs(), (std::vector<std::string>{fixture.sessions.shop, fixture.sessions.api}));
}

TEST_F(SessionsViewTest, PausingIsRefusedUntilCaptureIsConnectedAndEachOutcomeIsReported) {
  auto* pause = view->headerBar()->pauseButton();
  EXPECT_EQ(pause->toolTip(), QStringLiteral("请先开始抓包"));
  QTest::mouseClick(pause, Qt::LeftButton);
  ASSERT_TRUE(toast());
  EXPECT_EQ(toast()->style, NimbraToastStyle::warning);
  EXPECT_EQ(toast()->title, QStringLiteral("尚未开始抓包"));
  EXPECT_TRUE(fixture.environment.tunnel->pauses.empty());

  model().toggleCapture();
  fixture.environment.pump();
  ASSERT_EQ(model().status(), Status::connecting);
  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_EQ(toast()->style, NimbraToastStyle::information);
  EXPECT_EQ(toast()->title, QStringLiteral("抓包正在连接"));
  EXPECT_EQ(pause->toolTip(), QStringLiteral("请先开始抓包"));

  fixture.environment.tunnel->finishStart();
  fixture.environment.pump();
  ASSERT_EQ(model().status(), Status::connected);
  EXPECT_EQ(pause->toolTip(), QStringLiteral("暂停或继续写入抓包文件"));
  QTest::mouseClick(pause, Qt::LeftButton);
  fixture.environment.pump();
  EXPECT_EQ(fixture.environment.tunnel->pauses, std::vector<bool>{true});
  EXPECT_EQ(toast()->title, QStringLiteral("已暂停写入"));
  EXPECT_EQ(toast()->style, NimbraToastStyle::warning);
  EXPECT_EQ(pause->text(), QStringLiteral("继续写入"));
  QTest::mouseClick(pause, Qt::LeftButton);
  fixture.environment.pump();
  EXPECT_EQ(toast()->title, QStringLiteral("已继续写入"));
  EXPECT_EQ(toast()->style, NimbraToastStyle::success);
  EXPECT_EQ(pause->text(), QStringLiteral("暂停写入"));
}

TEST_F(SessionsViewTest, ExportAsksFirstAndReportsOnlyACopyThatWasMade) {
  QTest::mouseClick(view->headerBar()->exportButton(), Qt::LeftButton);
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.lastKind(), CaptureExportConfirmation::Kind::jsonl);
  EXPECT_FALSE(toast()) << "nothing happens before the confirm";

  host.confirm();
  ASSERT_TRUE(fixture.environment.pumpUntil([&] { return !fixture.environment.saveLocationPicker->pending.empty(); }));
  EXPECT_EQ(fixture.environment.saveLocationPicker->suggestedNames.back(), QStringLiteral("Nimbra-Zorve-Capture.jsonl"));
  fixture.environment.saveLocationPicker->cancel();
  fixture.environment.pump();
  EXPECT_FALSE(toast()) << "a cancelled save shows nothing";

  host.confirm();
  ASSERT_TRUE(fixture.environment.pumpUntil([&] { return !fixture.environment.saveLocationPicker->pending.empty(); }));
  testing::TemporaryFolder destination;
  fixture.environment.saveLocationPicker->choose(destination / "exported.jsonl");
  ASSERT_TRUE(fixture.environment.pumpUntil([&] { return toast().has_value(); }));
  EXPECT_EQ(toast()->title, QStringLiteral("JSONL 已导出"));
  EXPECT_EQ(toast()->style, NimbraToastStyle::success);
  EXPECT_TRUE(std::filesystem::exists(destination / "exported.jsonl"));
}

TEST_F(SessionsViewTest, ClearingReportsOnlyAClearThatHappened) {
  state().setSearchText(QStringLiteral("shop"));
  state().selectProtocolFilter("HTTPS 明文");
  QTest::mouseClick(view->headerBar()->clearButton(), Qt::LeftButton);
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.lastKind(), CaptureExportConfirmation::Kind::clearSessions);

  host.confirm();
  auto& clears = fixture.environment.tunnel->clears;
  ASSERT_EQ(clears.size(), 1u);
  clears.back()(captureTunnelError(ManagerError::proxyUnavailable()));
  fixture.environment.pump();
  EXPECT_FALSE(toast()) << "a failed clear shows its message and nothing else";
  EXPECT_TRUE(model().alertMessage());
  EXPECT_EQ(state().searchText(), QStringLiteral("shop"));
  EXPECT_EQ(model().sessions().size(), 6u);

  model().setAlertMessage(std::nullopt);
  host.confirm();
  ASSERT_EQ(clears.size(), 2u);
  clears.back()(std::nullopt);
  ASSERT_TRUE(toast());
  EXPECT_EQ(toast()->title, QStringLiteral("会话已清空"));
  EXPECT_EQ(toast()->style, NimbraToastStyle::success);
  EXPECT_TRUE(view->headerBar()->searchField()->lineEdit()->text().isEmpty());
  EXPECT_EQ(state().protocolFilter(), "全部");
  fixture.environment.pump();
  EXPECT_TRUE(model().sessions().empty());
  EXPECT_EQ(rows()->rowCount(), 0);
  EXPECT_FALSE(model().alertMessage());
  EXPECT_FALSE(detail()->showsContent()) << "no session: the placeholder";
  EXPECT_EQ(detail()->placeholder()->title(), QStringLiteral("选择一个会话"));
}

TEST_F(SessionsViewTest, ToastsLeaveAfterTheirOwnThreePointTwoSeconds) {
  view->showPauseResultToast(true);
  const QUuid first = toast()->id;
  fixture.environment.advance(2000ms);
  view->showCopyResultToast(false);
  EXPECT_NE(toast()->id, first);
  EXPECT_EQ(toast()->title, QStringLiteral("复制成功"));
  fixture.environment.advance(1300ms);
  EXPECT_TRUE(toast()) << "the first toast's timer leaves the newer toast alone";
  fixture.environment.advance(1900ms);
  EXPECT_FALSE(toast());
}

TEST_F(SessionsViewTest, CopyingAPayloadReportsWhetherItsCaptureWasComplete) {
  clickRowOf(fixture.sessions.api);
  inspections.finishAll();
  ASSERT_FALSE(detail()->payloadPanels().empty());
  emit detail()->payloadPanels().front()->copyCompleted(true);
  EXPECT_EQ(toast()->title, QStringLiteral("已复制已捕获内容"));
  EXPECT_EQ(toast()->style, NimbraToastStyle::warning);
  emit detail()->payloadPanels().front()->copyCompleted(false);
  EXPECT_EQ(toast()->title, QStringLiteral("复制成功"));
}

TEST_F(SessionsViewTest, AGrowingSessionLeavesItsPanelsAloneUntilWhatTheyShowChanges) {
  clickRowOf(fixture.sessions.api);
  inspections.finishAll();
  renders.finishAll();
  const std::vector<SessionPayloadPanel*> first = detail()->payloadPanels();
  ASSERT_EQ(first.size(), 4u);
  std::vector<std::unique_ptr<QSignalSpy>> told;
  for (auto* panel : first) told.push_back(std::make_unique<QSignalSpy>(&panel->state(), &PayloadPanelState::changed));

  // A second request on the connection: the session is parsed again, the first transaction is
  // the same, so its panels are neither rebuilt nor handed their payload again.
  fixture.appendChunk(fixture.sessions.api, "api.example.test", 80, "GET /again HTTP/1.1\r\nHost: api.example.test\r\n\r\n");
  fixture.waitForNewRevision();
  inspections.finishAll();
  ASSERT_EQ(navigator()->counterLabel()->text(), QStringLiteral("1 / 2"));
  EXPECT_EQ(detail()->payloadPanels(), first);
  for (std::size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i]->count(), 0) << first[i]->payload().id;
  EXPECT_EQ(renders.pending(), 0u);

  // The second transaction's answer arrives while it is shown: its response panels take it.
  QTest::mouseClick(navigator()->nextButton(), Qt::LeftButton);
  renders.finishAll();
  const auto panels = detail()->payloadPanels();
  ASSERT_EQ(panels.size(), 4u);
  ASSERT_EQ(panels[2]->payload().id, fixture.sessions.api + "-1-response-header");
  EXPECT_EQ(panels[2]->payload().byteCount, 0);
  fixture.appendChunk(fixture.sessions.api, "api.example.test", 80, "HTTP/1.1 204 No Content\r\n\r\n", false);
  fixture.waitForNewRevision();
  inspections.finishAll();
  EXPECT_EQ(detail()->payloadPanels(), panels);
  ASSERT_TRUE(panels[2]->payload().content.message);
  EXPECT_EQ(panels[2]->payload().content.message->startLine, "HTTP/1.1 204 No Content");
  EXPECT_GT(panels[2]->payload().byteCount, 0);
}

TEST_F(SessionsViewTest, TheOverviewColumnSummarisesTheSessionOnWidePagesOnly) {
  clickRowOf(fixture.sessions.shop);
  inspections.finishAll();
  ASSERT_TRUE(detail()->summaryColumn()->isVisibleTo(detail()));
  const QStringList values = detail()->overview()->valueTexts();
  ASSERT_EQ(values.size(), 9);
  EXPECT_EQ(values[0], QStringLiteral("shop.example.test:443"));
  EXPECT_EQ(values[1], QStringLiteral("TCP"));
  EXPECT_EQ(values[2], QStringLiteral("HTTPS-PLAINTEXT"));
  EXPECT_EQ(values[6], QString::fromStdString(fixture.sessions.shop));
  EXPECT_EQ(values[7], QStringLiteral("否"));
  EXPECT_EQ(values[8], QStringLiteral("是"));
  EXPECT_EQ(detail()->overview()->captureTypeTint(), nimbraDeepGreen()) << "scheme green in the light scheme";
  EXPECT_EQ(detail()->overview()->decryptedColor(), nimbraDeepGreen());
  EXPECT_EQ(detail()->overview()->truncatedColor(), NimbraPalette::current().secondaryText());

  clickRowOf(fixture.sessions.cdn);
  EXPECT_EQ(detail()->overview()->valueTexts()[2], QStringLiteral("TRANSPORT"));
  EXPECT_EQ(detail()->overview()->captureTypeTint(), NimbraPalette::current().secondaryText());

  view->resize(960, 722);  // the page of the smallest window
  QApplication::processEvents();
  EXPECT_FALSE(detail()->summaryColumn()->isVisibleTo(detail()));
}

// The column is not kept current while the page is too narrow for it: when the window is widened
// it shows the session selected then, whether it showed another one before or nothing yet.
TEST_F(SessionsViewTest, TheOverviewColumnShowsTheSelectedSessionTheMomentItAppears) {
  const QSize narrow(960, 722), wide(1360, 942);  // the page of a 1200 × 780 window, and a wider one
  struct Case {
    const char* name;
    std::vector<std::pair<QSize, std::string>> steps;  // a size, then a session selected at it
  };
  const Case cases[] = {
      {"selected while narrow, never shown before", {{narrow, fixture.sessions.shop}}},
      {"shown wide for another session, then that one selected narrow",
       {{wide, fixture.sessions.cdn}, {narrow, fixture.sessions.ipv6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionsView page(NimbraPageContext{model(), host, *fixture.environment.scheduler}, nullptr, searches, inspections,
                      renders);
    for (const auto& [size, id] : c.steps) {
      page.resize(size);
      page.show();
      QApplication::processEvents();
      model().setSelectedSessionID(id);
    }
    ASSERT_FALSE(page.detailPane()->summaryColumn()->isVisibleTo(page.detailPane()));
    page.resize(wide);
    QApplication::processEvents();
    ASSERT_TRUE(page.detailPane()->summaryColumn()->isVisibleTo(page.detailPane()));
    SessionOverview expected(nullptr);
    expected.refresh(*model().selectedSession());
    const QString shown = page.detailPane()->overview()->valueTexts().join(QStringLiteral(" | "));
    EXPECT_EQ(shown.toStdString(), expected.valueTexts().join(QStringLiteral(" | ")).toStdString());
    EXPECT_TRUE(shown.contains(QString::fromStdString(c.steps.back().second))) << "the selected session's id";
  }
}

// A response of thousands of header lines: the detail makes the panels within a screen's height
// of what it shows and no more, the table lays out only the rows on screen, and the panel below
// the long head is made when it is scrolled to.
TEST_F(SessionsViewTest, PanelsBelowAHugeHeadAreMadeWhenScrolledTo) {
  const std::string id = "trace-connection";
  std::string response = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 3000; ++i) response += "X-Trace-" + std::to_string(i) + ": hop " + std::to_string(i) + "\r\n";
  response += "Content-Length: 2\r\n\r\n{}";
  capture(id, "trace.example.test", "GET /trace HTTP/1.1\r\nHost: trace.example.test\r\n\r\n", response);
  clickRowOf(id);
  inspections.finishAll();
  QApplication::processEvents();

  const std::string base = id + "-0";
  ASSERT_EQ(detail()->payloads().size(), 4u);
  EXPECT_EQ(panelIDs(), (std::vector<std::string>{base + "-request-header", base + "-request-body",
                                                  base + "-response-header"}));
  auto* table = detail()->payloadPanels().back()->headerTable();
  ASSERT_EQ(table->rowCount(), 3001);
  EXPECT_LT(table->rowsView()->layoutCount(), 100u) << "only the rows on screen are laid out";
  EXPECT_EQ(table->rowsView()->shownValue(2999), QStringLiteral("hop 2999"));

  auto* bar = detail()->scrollArea()->verticalScrollBar();
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  EXPECT_EQ(panelIDs().back(), base + "-response-body");
  EXPECT_LT(table->rowsView()->layoutCount(), 200u) << "rows scrolled past are not laid out";
}

// Characters that would reorder captured text show as placeholders in the list, the overview,
// the header table and the text and raw views, while joined emoji and Persian words show as
// written; a copy gives what was captured.
TEST_F(SessionsViewTest, ReorderingCharactersShowAsPlaceholdersInEveryViewAndOrdinaryTextAsWritten) {
  const std::string override = "\xE2\x80\xAE", isolate = "\xE2\x81\xA7";
  const std::string joined = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB \xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85";
  const std::string id = "bidi-connection";
  const std::string host = "pay" + override + "lap.example.test";
  const std::string body = "total: 100" + override + "00 CNY" + isolate + " " + joined + "\n";
  capture(id, host,
          "POST /pay HTTP/1.1\r\nHost: " + host + "\r\nX-Note: ok" + override + "exe.txt\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body);
  clickRowOf(id);
  inspections.finishAll();
  renders.finishAll();

  const QString placeholder(QChar(0xFFFD));
  const QString shownAddress = QStringLiteral("pay") + placeholder + QStringLiteral("lap.example.test:80");
  EXPECT_EQ(rows()->data(rows()->index(rows()->rowOf(id)), Qt::DisplayRole).toString(), shownAddress);
  EXPECT_EQ(detail()->header()->addressLabel()->text(), shownAddress);
  EXPECT_EQ(detail()->overview()->valueTexts()[0], shownAddress);

  const auto panels = detail()->payloadPanels();
  ASSERT_EQ(panels.size(), 4u);
  // Head lines are read as ISO-8859-1: the override's three bytes are "â", a C1 control and "®".
  HeaderRowsView* headers = panels[0]->headerTable()->rowsView();
  const QString overrideInHead = QStringLiteral("â") + placeholder + QStringLiteral("®");
  EXPECT_EQ(headers->shownValue(0), QStringLiteral("pay") + overrideInHead + QStringLiteral("lap.example.test"));
  EXPECT_EQ(headers->shownValue(1), QStringLiteral("ok") + overrideInHead + QStringLiteral("exe.txt"));
  PayloadTextView* text = panels[1]->textView();
  ASSERT_FALSE(text->isHidden());
  EXPECT_EQ(text->shownText(), QStringLiteral("total: 100") + placeholder + QStringLiteral("00 CNY") + placeholder +
                                   QStringLiteral(" ") + QString::fromStdString(joined) + QStringLiteral("\n"));
  text->selectAll();
  QTest::keySequence(text, QKeySequence::Copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(body)) << "the copy is what was captured";

  QTest::mouseClick(detail()->tabBar()->button(SessionDetailTab::raw), Qt::LeftButton);
  renders.finishAll();
  const QString raw = detail()->payloadPanels().front()->textView()->shownText();
  EXPECT_TRUE(raw.contains(QStringLiteral("X-Note: ok") + placeholder + QStringLiteral("exe.txt")));
  for (const QChar hidden : {QChar(0x202E), QChar(0x2067)}) EXPECT_FALSE(raw.contains(hidden));
  EXPECT_TRUE(raw.contains(QString::fromStdString(joined)));
}

// What a screen reader meets in the detail: the request line as read-only text, each header as a
// row of a table whose value cell is named by the value and headed by the header's name; and no
// control of the page without a name.
TEST_F(SessionsViewTest, TheDetailIsReadThroughTheAccessibilityInterface) {
  capture("hello-connection", "api.example.test",
          "GET /hello.json HTTP/1.1\r\nHost: api.example.test\r\nAccept: application/json\r\n\r\n",
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"a\":\"b c\"}");
  clickRowOf("hello-connection");
  inspections.finishAll();
  renders.finishAll();

  QAccessibleInterface* line = findAccessible(view.get(), [](QAccessibleInterface* element) {
    return element->role() == QAccessible::EditableText && element->text(QAccessible::Name) == QStringLiteral("请求行");
  });
  ASSERT_NE(line, nullptr) << "the request line, named by its title";
  EXPECT_TRUE(line->state().readOnly);
  EXPECT_EQ(line->text(QAccessible::Value), QStringLiteral("GET /hello.json HTTP/1.1"));
  EXPECT_EQ(line->text(QAccessible::Description), QString()) << "nothing said twice";
  QAccessibleInterface* status = findAccessible(view.get(), [](QAccessibleInterface* element) {
    return element->role() == QAccessible::EditableText && element->text(QAccessible::Name) == QStringLiteral("状态行");
  });
  ASSERT_NE(status, nullptr) << "the status line, named by its title";
  EXPECT_EQ(status->text(QAccessible::Value), QStringLiteral("HTTP/1.1 200 OK"));
  QAccessibleTextInterface* text = line->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("GET /hello.json HTTP/1.1"));

  QAccessibleInterface* value = findAccessible(view.get(), [](QAccessibleInterface* element) {
    return element->role() == QAccessible::Cell && element->text(QAccessible::Name) == QStringLiteral("application/json");
  });
  ASSERT_NE(value, nullptr) << "the value of the request's Accept header";
  QAccessibleInterface* table = value->parent();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->role(), QAccessible::Table);
  EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("标头参数 · 2 项"));
  ASSERT_NE(table->tableInterface(), nullptr);
  EXPECT_EQ(table->tableInterface()->rowCount(), 2);
  QAccessibleTableCellInterface* cell = value->tableCellInterface();
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->rowIndex(), 1);
  EXPECT_EQ(cell->columnIndex(), 1);
  const auto names = cell->rowHeaderCells();
  ASSERT_EQ(names.size(), 1);
  EXPECT_EQ(names.front()->text(QAccessible::Name), QStringLiteral("Accept"));

  QAccessibleInterface* body = findAccessible(view.get(), [](QAccessibleInterface* element) {
    return element->role() == QAccessible::EditableText && element->text(QAccessible::Value).contains(QStringLiteral("b c"));
  });
  ASSERT_NE(body, nullptr) << "the response body";
  EXPECT_EQ(body->text(QAccessible::Name), QStringLiteral("响应体"));

  // The overview's values are named by their captions and read their values, not named by them.
  const QStringList values = detail()->overview()->valueTexts();
  QAccessibleInterface* address = QAccessible::queryAccessibleInterface(detail()->overview()->valueViews().front());
  EXPECT_EQ(address->role(), QAccessible::EditableText);
  EXPECT_EQ(address->text(QAccessible::Name), QStringLiteral("远端地址"));
  EXPECT_EQ(address->text(QAccessible::Value), values.front());
  QAccessibleInterface* identifier = QAccessible::queryAccessibleInterface(detail()->overview()->valueViews()[6]);
  EXPECT_EQ(identifier->text(QAccessible::Name), QStringLiteral("连接 ID"));

  EXPECT_EQ(test::unnamedControls(view.get()), QStringList());
}

TEST_F(SessionsViewTest, TheEmptyListSaysWhetherCaptureIsRunning) {
  model().handleClearSessionsResult(std::nullopt);
  fixture.environment.pump();
  auto* empty = view->listPanel()->emptyState();
  ASSERT_TRUE(empty->isVisibleTo(view.get()));
  EXPECT_EQ(empty->message(), QStringLiteral("点击左侧“开始抓包”后，会话会实时显示在这里。"));
  model().toggleCapture();
  fixture.environment.pump();
  EXPECT_EQ(empty->message(), QStringLiteral("正在等待网络连接数据。"));
}

// The page with a session chosen, its detail pane showing its transactions, as a screen reader
// and the wheel meet it: every control named, every text read, no control changed by the wheel
// or past its click by assistive technology.
TEST_F(SessionsViewTest, EveryControlAndTextOfTheDetailIsReadAndActsOnlyThroughItsClick) {
  const struct {
    const char* where;
    QSize size;
    std::string session;
  } cases[] = {
      {"wide, decrypted session of three transactions", {1360, 942}, fixture.sessions.shop},
      {"smallest, plain session with a JSON body", {960, 722}, fixture.sessions.api},
      {"smallest, transport bytes only", {960, 722}, fixture.sessions.cdn},
  };
  for (const auto& c : cases) {
    view->resize(c.size);
    // The checks below try each filter; all sessions are listed again.
    QTest::mouseClick(view->listPanel()->titleBlock()->filterButtons()[0], Qt::LeftButton);
    searches.finishAll();
    clickRowOf(c.session);
    inspections.finishAll();
    renders.finishAll();
    QApplication::processEvents();
    ASSERT_EQ(model().selectedSessionID(), c.session) << c.where;
    EXPECT_EQ(test::unnamedControls(view.get()).join(u'\n').toStdString(), "") << c.where;
    EXPECT_EQ(test::unreadableTexts(view.get()).join(u'\n').toStdString(), "") << c.where;
    EXPECT_EQ(test::strayWheelChanges(view.get()).join(u'\n').toStdString(), "") << c.where;
    EXPECT_EQ(test::pickersWithoutReadableChoice(view.get()).join(u'\n').toStdString(), "") << c.where;
    EXPECT_EQ(test::labelsHidingTheirText(view.get()).join(u'\n').toStdString(), "") << c.where;
    EXPECT_EQ(test::itemsWithoutSelection(view.get()).join(u'\n').toStdString(), "") << c.where;
    EXPECT_EQ(test::bypassingToggles(view.get()).join(u'\n').toStdString(), "") << c.where;
  }
}

// What a screen reader is told while the keyboard moves down the list a row at a time: the row
// reached and what changed in the detail, from the same objects as before. Nothing is torn down
// and built again, so no event comes from an object that is gone, and a move stays a few dozen
// events.
TEST_F(SessionsViewTest, MovingDownTheListChangesTheDetailInPlace) {
  const std::vector<std::string> ids = captureNumberedSessions("shelf", 4, true);
  showInFullWithTheKeyboardOnItsRow(ids.back());
  const std::vector<SessionPayloadPanel*> panels = detail()->payloadPanels();
  ASSERT_EQ(panels.size(), 4u);
  std::vector<QPointer<QWidget>> detailWidgets;
  for (QWidget* widget : detail()->findChildren<QWidget*>()) detailWidgets.emplace_back(widget);

  test::AccessibilityEventRecorder recorder;
  for (int move = 1; move < 4; ++move) {
    SCOPED_TRACE(move);
    const std::string& expected = ids[ids.size() - 1 - static_cast<std::size_t>(move)];
    recorder.clear();
    QTest::keyClick(list(), Qt::Key_Down);
    fixture.environment.advance(SessionsPageState::kDetailFollowDelay);  // a key at a time
    inspections.finishAll();
    renders.finishAll();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_EQ(model().selectedSessionID(), expected);
    EXPECT_EQ(detail()->header()->addressLabel()->text(), QString::fromStdString(expected.substr(0, 5) + expected.substr(6) +
                                                                                 ".example.test:80"));
    ASSERT_EQ(detail()->payloadPanels(), panels) << "the same panels show the next session";
    EXPECT_EQ(panels[0]->payload().id, expected + "-0-request-header");
    EXPECT_TRUE(panels[3]->textView()->shownText().contains(
        QStringLiteral("\"shelf\": %1").arg(QString::fromStdString(expected.substr(6)))))
        << panels[3]->textView()->shownText().toStdString();
    EXPECT_FALSE(detail()->notice()->isVisibleTo(detail())) << "a session being parsed is no session without HTTP";
    EXPECT_FALSE(detail()->parsingCard()->isVisibleTo(detail())) << "a quick parse shows no card";

    QStringList told, gone, shownOrHidden;
    for (const auto& event : recorder.events()) {
      const QString line = QStringLiteral("%1 %2 \"%3\"").arg(int(event.type), 0, 16).arg(event.className, event.name);
      told << line;
      if (!event.className.isEmpty() && !event.object) gone << line;
      if ((event.type == QAccessible::ObjectShow || event.type == QAccessible::ObjectHide) &&
          event.className != QStringLiteral("nimbra::PayloadProgressIndicator"))
        shownOrHidden << line;
    }
    EXPECT_EQ(gone, QStringList()) << "events from objects that are gone";
    EXPECT_EQ(shownOrHidden, QStringList()) << "nothing of the detail comes or goes";
    EXPECT_LE(told.size(), 30) << told.join(u'\n').toStdString();
    EXPECT_EQ(recorder.unchangedReports(), QStringList());
    const QWidget* requestLine = panels[0]->headerTable()->startLineView();
    EXPECT_TRUE(recorder.eventsOf(QAccessible::NameChanged, requestLine).empty())
        << "the request line is named by its title, which stays";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(const_cast<QWidget*>(requestLine))->text(QAccessible::Value),
              QString::fromStdString("GET /shelf/" + expected.substr(6) + " HTTP/1.1"));
  }
  for (const auto& widget : detailWidgets) EXPECT_TRUE(widget) << "a part of the detail was deleted";
}

// Down pressed every 0.6 s, a pace at which each row is heard: the screen reader must work through
// every event of a move before it answers the next key. A move tells the row and its selection;
// what the detail shows only in passing (its "preparing" indicator up for a moment, labels that
// change again before they are read) tells nothing.
TEST_F(SessionsViewTest, AMoveDownTheListAtReadingPaceTellsTheRowAndLittleElse) {
  const std::vector<std::string> ids = captureNumberedSessions("case", 8, true);
  showInFullWithTheKeyboardOnItsRow(ids.back());
  const auto pass = [this](std::chrono::milliseconds time) {
    fixture.environment.advance(time);
    QApplication::processEvents();
  };
  pass(1s);

  struct Case {
    const char* parse;
    std::chrono::milliseconds parseTime;  // from the detail following the row
  };
  int move = 0;
  for (const Case& c : {Case{"back at once", 10ms},
                        Case{"putting its card up for a moment", SessionDetailPane::kParsingCardDelay + 60ms}}) {
    SCOPED_TRACE(c.parse);
    for (int i = 0; i < 3; ++i) {
      ++move;
      SCOPED_TRACE(move);
      test::AccessibilityEventRecorder recorder;
      QTest::keyClick(list(), Qt::Key_Down);
      // The detail follows once the keys pause; the session's parse and its panels' renders come
      // back a little later, as on the desktop.
      pass(SessionsPageState::kDetailFollowDelay);
      pass(c.parseTime);
      inspections.finishAll();
      pass(30ms);
      renders.finishAll();
      pass(600ms - SessionsPageState::kDetailFollowDelay - c.parseTime - 30ms);
      const std::string& reached = ids[ids.size() - 1 - static_cast<std::size_t>(move)];
      ASSERT_EQ(state().shownSessionID(), reached);
      EXPECT_EQ(detail()->header()->addressLabel()->text().toStdString(), reached.substr(0, 4) + reached.substr(5) + ".example.test:80");

      QStringList told, passing;
      for (const auto& event : recorder.busEvents()) {
        const QString line = describedEvent(event);
        told << line;
        auto* widget = qobject_cast<QWidget*>(event.object.data());
        const bool inCard = widget && (widget == detail()->parsingCard() || detail()->parsingCard()->isAncestorOf(widget));
        if (inCard || event.className == QStringLiteral("nimbra::PayloadProgressIndicator") ||
            event.name.contains(QStringLiteral("正在准备内容")))
          passing << line;
      }
      EXPECT_LE(told.size(), 6) << told.join(u'\n').toStdString();
      EXPECT_TRUE(passing.isEmpty()) << "what shows only in passing is told:\n" << passing.join(u'\n').toStdString();
      const auto focus = recorder.focusEvents();
      ASSERT_FALSE(focus.empty()) << told.join(u'\n').toStdString();
      EXPECT_EQ(focus.front().object, list()) << "the row is told first";
      EXPECT_EQ(focus.front().child, list()->currentIndex().row());
    }
  }
}

// A parse that takes longer than a moment: the previous session's panels give way to the card,
// wait hidden, and show the new session once it is parsed.
TEST_F(SessionsViewTest, ALongParseShowsTheParsingCardAndThePanelsComeBackForTheNewSession) {
  clickRowOf(fixture.sessions.api);
  inspections.finishAll();
  renders.finishAll();
  std::vector<SessionPayloadPanel*> panels = detail()->payloadPanels();
  ASSERT_EQ(panels.size(), 4u);

  clickRowOf(fixture.sessions.ipv6);
  EXPECT_EQ(detail()->header()->addressLabel()->text(), QStringLiteral("[::1]:8080"));
  EXPECT_FALSE(detail()->parsingCard()->isVisibleTo(detail()));
  EXPECT_FALSE(detail()->notice()->isVisibleTo(detail()));
  fixture.environment.advance(SessionDetailPane::kParsingCardDelay);
  EXPECT_TRUE(detail()->parsingCard()->isVisibleTo(detail()));
  EXPECT_TRUE(detail()->payloadPanels().empty());
  for (auto* panel : panels) EXPECT_FALSE(panel->isVisibleTo(detail()));

  inspections.finishAll();
  EXPECT_FALSE(detail()->parsingCard()->isVisibleTo(detail()));
  std::vector<SessionPayloadPanel*> shown = detail()->payloadPanels();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[2]->payload().id, fixture.sessions.ipv6 + "-0-response-header");
  std::sort(panels.begin(), panels.end());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, panels) << "the panels that waited show the new session";

  // Moving on while the card shows keeps it, with no pause.
  clickRowOf(fixture.sessions.shop);
  EXPECT_FALSE(detail()->parsingCard()->isVisibleTo(detail())) << "the ipv6 session's panels stay a moment";
  fixture.environment.advance(SessionDetailPane::kParsingCardDelay);
  ASSERT_TRUE(detail()->parsingCard()->isVisibleTo(detail()));
  clickRowOf(fixture.sessions.api);
  EXPECT_TRUE(detail()->parsingCard()->isVisibleTo(detail()));
  inspections.finishAll();
  EXPECT_EQ(detail()->payloadPanels().size(), 4u);
}

// Tab from a tab of the detail goes into what that page shows, from its top in reading order:
// the navigator, then each panel's copy button, its presentations and its content; the column of
// session facts comes after all of it.
TEST_F(SessionsViewTest, TabFromADetailPageGoesThroughItsContentBeforeTheOverviewColumn) {
  clickRowOf(fixture.sessions.shop);
  inspections.finishAll();
  renders.finishAll();
  QApplication::processEvents();
  QApplication::setActiveWindow(view.get());
  const auto stopsOf = [](SessionPayloadPanel* panel) {
    std::vector<QWidget*> stops{static_cast<QWidget*>(panel->copyButton())};
    for (const auto presentation : kAllPayloadPresentations) stops.push_back(panel->presentationPicker()->segment(presentation));
    if (panel->headerTable()->isVisibleTo(panel)) {
      stops.push_back(const_cast<PayloadTextView*>(panel->headerTable()->startLineView()));
      stops.push_back(panel->headerTable()->rowsView());
    } else {
      stops.push_back(panel->textView());
    }
    return stops;
  };
  for (const auto tab : {SessionDetailTab::body, SessionDetailTab::overview}) {
    SCOPED_TRACE(to_string(tab));
    QTest::mouseClick(detail()->tabBar()->button(tab), Qt::LeftButton);
    renders.finishAll();
    QApplication::processEvents();
    std::vector<QWidget*> expected;
    for (const auto other : kAllSessionDetailTabs)
      if (other > tab) expected.push_back(detail()->tabBar()->button(other));
    expected.push_back(detail()->scrollArea());
    expected.push_back(navigator()->nextButton());
    expected.push_back(navigator()->allTransactionsButton());
    for (auto* panel : detail()->payloadPanels()) {
      const auto stops = stopsOf(panel);
      expected.insert(expected.end(), stops.begin(), stops.end());
    }
    ASSERT_EQ(detail()->payloadPanels().size(), tab == SessionDetailTab::body ? 2u : 4u);
    const std::size_t contentStops = expected.size();
    expected.push_back(detail()->summaryColumn()->findChild<QScrollArea*>());
    for (auto* value : detail()->overview()->valueViews()) expected.push_back(value);

    detail()->tabBar()->button(tab)->setFocus(Qt::TabFocusReason);
    test::AccessibilityEventRecorder recorder;
    std::vector<QWidget*> reached;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, expected) << recorder.focusNames().join(u'\n').toStdString();
    EXPECT_GE(recorder.focusEvents().size(), contentStops) << "each stop is told to assistive technology";
  }
}

// The protocol filters are one choice: each reads as a radio button, the applied one checked; a
// click or an arrow moves the check, and a screen reader is told of both buttons.
TEST_F(SessionsViewTest, TheProtocolFiltersAreRadioButtonsOfOneChoice) {
  const auto& buttons = view->listPanel()->titleBlock()->filterButtons();
  const auto checkedStates = [&] {
    std::vector<bool> checked;
    for (auto* button : buttons) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
      EXPECT_EQ(accessible->role(), QAccessible::RadioButton) << button->filter();
      EXPECT_TRUE(accessible->state().checkable);
      checked.push_back(accessible->state().checked);
    }
    return checked;
  };
  EXPECT_EQ(checkedStates(), (std::vector<bool>{true, false, false, false}));

  test::AccessibilityEventRecorder recorder;
  QTest::mouseClick(buttons[2], Qt::LeftButton);
  EXPECT_EQ(state().protocolFilter(), "HTTPS");
  EXPECT_EQ(checkedStates(), (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(recorder.eventsOf(QAccessible::StateChanged, buttons[2]).size(), 1u);
  EXPECT_EQ(recorder.eventsOf(QAccessible::StateChanged, buttons[0]).size(), 1u);

  QApplication::setActiveWindow(view.get());
  buttons[2]->setFocus(Qt::TabFocusReason);
  QTest::keyClick(buttons[2], Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), buttons[3]);
  EXPECT_EQ(state().protocolFilter(), "HTTPS 明文");
  QTest::keyClick(buttons[3], Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), buttons[3]) << "past the last filter the keyboard stays";
  QTest::keyClick(buttons[3], Qt::Key_Left);
  QTest::keyClick(buttons[2], Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), buttons[1]);
  EXPECT_EQ(state().protocolFilter(), "HTTP");
  EXPECT_EQ(checkedStates(), (std::vector<bool>{false, true, false, false}));
  QTest::keyClick(buttons[1], Qt::Key_Space);
  EXPECT_EQ(checkedStates(), (std::vector<bool>{false, true, false, false})) << "applied again, it stays checked";
}

// Down held in the list, at the pace of a key's repeat: each key tells a screen reader of the row
// it reaches and nothing else, so the reader keeps up and speaks the row where the keys stop. The
// detail stays as it was while the keys go on, and shows the landing session once they pause.
TEST_F(SessionsViewTest, KeysRepeatingDownTheListNameEachRowAndTheDetailFollowsOnceTheyPause) {
  NimbraFocusKeeper::install();  // as the window has it: a list lets go of its current row without the keyboard
  const std::vector<std::string> ids = captureNumberedSessions("aisle", 12, true);
  view->resize(1360, 700);  // the list scrolls as the keys go down
  QApplication::processEvents();
  QApplication::setActiveWindow(view.get());
  // The first row is clicked while the keyboard is in the search field and the chosen session's
  // row lies out of sight below.
  view->headerBar()->searchField()->lineEdit()->setFocus(Qt::OtherFocusReason);

  struct Case {
    const char* pace;
    std::chrono::milliseconds betweenKeys;
    int keys;
  };
  for (const Case& c : {Case{"a held key", 33ms, 11}, Case{"a key pressed again and again", 150ms, 10}}) {
    SCOPED_TRACE(c.pace);
    list()->scrollToTop();
    clickRowOf(ids.back());
    inspections.finishAll();
    renders.finishAll();
    QApplication::processEvents();
    const QString shownBefore = detail()->header()->addressLabel()->text();
    ASSERT_EQ(shownBefore.toStdString(), "aisle12.example.test:80")
        << "the row pressed is chosen; the list does not move to its chosen row under the pointer";
    list()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();

    test::AccessibilityEventRecorder recorder;
    for (int key = 1; key <= c.keys; ++key) {
      SCOPED_TRACE(key);
      recorder.clear();
      QTest::keyClick(list(), Qt::Key_Down);
      inspections.finishAll();
      renders.finishAll();
      QApplication::processEvents();
      fixture.environment.advance(c.betweenKeys);
      inspections.finishAll();
      renders.finishAll();
      QApplication::processEvents();

      const int row = list()->currentIndex().row();
      ASSERT_EQ(row, key);
      const QString rowText = rows()->data(rows()->index(row), Qt::AccessibleTextRole).toString();
      QStringList told, elsewhere;
      for (const auto& event : recorder.busEvents()) {
        const QString line = describedEvent(event);
        told << line;
        auto* widget = qobject_cast<QWidget*>(event.object.data());
        if (!widget || (widget != list() && !list()->isAncestorOf(widget))) elsewhere << line;
      }
      EXPECT_LE(told.size(), 6) << told.join(u'\n').toStdString();
      EXPECT_TRUE(elsewhere.isEmpty()) << "only the list tells of a key:\n" << elsewhere.join(u'\n').toStdString();
      const auto focus = recorder.focusEvents();
      ASSERT_FALSE(focus.empty()) << told.join(u'\n').toStdString();
      EXPECT_EQ(focus.back().object, list());
      EXPECT_EQ(focus.back().name.toStdString(), rowText.toStdString()) << "the row reached is named";
      EXPECT_EQ(model().selectedSessionID(), rows()->resultAt(row).id()) << "the row is chosen as it is reached";
      EXPECT_EQ(detail()->header()->addressLabel()->text().toStdString(), shownBefore.toStdString())
          << "the detail waits while the keys go on";
    }

    // The keys pause: the detail shows the session they landed on, in the panels it had.
    const std::string landing = rows()->resultAt(list()->currentIndex().row()).id();
    fixture.environment.advance(SessionsPageState::kDetailFollowDelay);
    inspections.finishAll();
    renders.finishAll();
    QApplication::processEvents();
    EXPECT_EQ(state().shownSessionID(), landing);
    const QModelIndexList chosen = list()->selectionModel()->selectedIndexes();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(rows()->resultAt(chosen.front().row()).id(), landing) << "the landing row reads as chosen";
    const std::string number = landing.substr(6);
    EXPECT_EQ(detail()->header()->addressLabel()->text().toStdString(), "aisle" + number + ".example.test:80");
    const auto panels = detail()->payloadPanels();
    ASSERT_EQ(panels.size(), 4u);
    EXPECT_EQ(panels[0]->payload().id, landing + "-0-request-header");
    EXPECT_TRUE(panels[3]->textView()->shownText().contains(QString::fromStdString("\"aisle\": " + number)))
        << panels[3]->textView()->shownText().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), list()) << "the keyboard stays in the list";
  }

  // The keyboard leaving the list before the keys paused, and coming back, goes on from the row
  // they reached.
  QTest::keyClick(list(), Qt::Key_Up);
  const std::string reached = rows()->resultAt(list()->currentIndex().row()).id();
  QTest::keyClick(list(), Qt::Key_Tab);
  ASSERT_NE(QApplication::focusWidget(), list());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), list());
  EXPECT_EQ(rows()->resultAt(list()->currentIndex().row()).id(), reached);
  EXPECT_EQ(model().selectedSessionID(), reached);
  fixture.environment.advance(SessionsPageState::kDetailFollowDelay);
  inspections.finishAll();
  EXPECT_EQ(state().shownSessionID(), reached);

  // A click before the keys paused shows its session at once; the keys' wait ends with it.
  const std::string clicked = rows()->resultAt(list()->currentIndex().row()).id();
  QTest::keyClick(list(), Qt::Key_Up);
  clickRowOf(clicked);
  inspections.finishAll();
  EXPECT_EQ(state().shownSessionID(), clicked);
  fixture.environment.advance(SessionsPageState::kDetailFollowDelay);
  inspections.finishAll();
  EXPECT_EQ(state().shownSessionID(), clicked);
  EXPECT_EQ(model().selectedSessionID(), clicked);
}

// A key held down: the screen reader stops its speech at every press the desktop hands it, so
// the rows the key passes are told nothing, and the row it stops on is told once the keyboard's
// events have paused after the key's release, not while presses still delivered would cut it. A
// press that comes within that pause stopped the speech too: the row is told once the keys
// settle after it. A row told again is told as a new object (a screen reader says nothing of a
// focus on the object it is on already). Separate presses tell each row at once.
TEST_F(SessionsViewTest, AHeldKeyTellsTheRowItStopsOnOnceTheKeysSettleAfterItsRelease) {
  captureNumberedSessions("shelf", 30, false);
  view->resize(1360, 700);  // the list scrolls as the key goes down
  QApplication::processEvents();
  QApplication::setActiveWindow(view.get());
  list()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(list(), Qt::Key_Home);
  QApplication::processEvents();
  const int last = rows()->rowCount() - 1;
  ASSERT_EQ(list()->currentIndex().row(), 0);
  ASSERT_EQ(last, 35);

  // As the desktop sends a held key: a press, pairs of a repeated release and press 40 ms apart,
  // the release; and presses it delivers after it.
  const auto send = [this](QEvent::Type type, bool repeated) {
    QKeyEvent key(type, Qt::Key_Down, Qt::NoModifier, QString(), repeated);
    QApplication::sendEvent(list(), &key);
    QApplication::processEvents();
  };
  const auto repeat = [&](int times) {
    for (int i = 0; i < times; ++i) {
      fixture.environment.advance(40ms);
      send(QEvent::KeyRelease, true);
      send(QEvent::KeyPress, true);
    }
  };
  // The row's accessible object now, to tell a row told again as a new object from a repeat.
  const auto rowObject = [this](int row) {
    return QAccessible::uniqueId(QAccessible::queryAccessibleInterface(list())->child(row));
  };
  const auto settle = [&] {
    fixture.environment.advance(SessionListView::kKeysSettle - 1ms);
    QApplication::processEvents();
  };

  test::AccessibilityEventRecorder recorder;
  send(QEvent::KeyPress, false);
  EXPECT_EQ(toldRows(recorder), std::vector<std::string>{rowText(1)}) << "the first press tells of its row at once";
  recorder.clear();
  repeat(20);
  EXPECT_EQ(list()->currentIndex().row(), 21);
  EXPECT_TRUE(recorder.busEvents().empty()) << "nothing is told while the key repeats:\n" << told(recorder);

  // Let go, and a press 100 ms after it: the row it reaches is told, once, when the keys have
  // paused.
  send(QEvent::KeyRelease, false);
  fixture.environment.advance(100ms);
  send(QEvent::KeyPress, false);
  send(QEvent::KeyRelease, false);
  settle();
  EXPECT_TRUE(toldRows(recorder).empty()) << "still within the pause after the last press";
  fixture.environment.advance(1ms);
  EXPECT_EQ(toldRows(recorder), std::vector<std::string>{rowText(22)});
  fixture.environment.advance(SessionListView::kKeysSettle * 3);
  EXPECT_EQ(toldRows(recorder).size(), 1u) << "told once";

  // Held down at the end of the list, where the presses move nothing, with a press within the
  // pause after the release: the last row, told as End reached it, is told again once the keys
  // settle, as a new object.
  QTest::keyClick(list(), Qt::Key_End);
  ASSERT_EQ(list()->currentIndex().row(), last);
  const auto firstTold = rowObject(last);
  recorder.clear();
  send(QEvent::KeyPress, false);
  repeat(5);
  send(QEvent::KeyRelease, false);
  EXPECT_TRUE(toldRows(recorder).empty()) << told(recorder);
  fixture.environment.advance(50ms);
  send(QEvent::KeyPress, false);
  send(QEvent::KeyRelease, false);
  EXPECT_EQ(list()->currentIndex().row(), last);
  settle();
  EXPECT_TRUE(toldRows(recorder).empty()) << told(recorder);
  fixture.environment.advance(1ms);
  EXPECT_EQ(toldRows(recorder), std::vector<std::string>{rowText(last)});
  EXPECT_NE(rowObject(last), firstTold) << "told again as a new object";
  fixture.environment.advance(SessionListView::kKeysSettle * 3);
  EXPECT_EQ(toldRows(recorder).size(), 1u) << "told once";

  // Keys pressed one at a time tell each row at once, as before.
  recorder.clear();
  for (int i = 0; i < 3; ++i) QTest::keyClick(list(), Qt::Key_Up);
  EXPECT_EQ(toldRows(recorder), (std::vector<std::string>{rowText(last - 1), rowText(last - 2), rowText(last - 3)}));
}

// A key held down on a busy machine: its repeats reach the window further apart than any pause
// the list waits for, so only the key's last release (the one that is no repeat) ends the hold.
// While it is down nothing is told, neither the rows it passes nor the detail; the row it stops on
// is told once, when the keys have settled after the release, and the detail follows that row.
TEST_F(SessionsViewTest, AHeldKeyTellsNothingUntilItIsLetGoHoweverLongItsRepeatsPause) {
  captureNumberedSessions("crate", 30, false);
  view->resize(1360, 700);
  QApplication::processEvents();
  QApplication::setActiveWindow(view.get());
  list()->setFocus(Qt::TabFocusReason);

  const auto send = [this](QEvent::Type type, bool repeated) {
    QKeyEvent key(type, Qt::Key_Down, Qt::NoModifier, QString(), repeated);
    QApplication::sendEvent(list(), &key);
    QApplication::processEvents();
  };

  struct Case {
    const char* machine;
    std::chrono::milliseconds betweenRepeats;
  };
  for (const Case& c : {Case{"at the desktop's pace", 40ms}, Case{"on a busy machine", 400ms},
                        Case{"with a long stall", 1500ms}}) {
    SCOPED_TRACE(c.machine);
    QTest::keyClick(list(), Qt::Key_Home);
    pass(1s);
    ASSERT_EQ(state().shownSessionID(), rows()->resultAt(0).id());

    // The first press is told, and followed by the detail, as any separate press: no hold is known
    // until the key repeats.
    send(QEvent::KeyPress, false);
    pass(c.betweenRepeats);
    test::AccessibilityEventRecorder recorder;
    const auto shownAtFirstRepeat = state().shownSessionID();
    for (int i = 0; i < 6; ++i) {
      send(QEvent::KeyRelease, true);
      send(QEvent::KeyPress, true);
      pass(c.betweenRepeats);
    }
    ASSERT_EQ(list()->currentIndex().row(), 7);
    EXPECT_TRUE(recorder.busEvents().empty()) << "nothing is told while the key is down:\n" << told(recorder);
    EXPECT_EQ(state().shownSessionID(), shownAtFirstRepeat) << "the detail waits for the key's release";

    send(QEvent::KeyRelease, false);
    pass(SessionListView::kKeysSettle - 1ms);
    EXPECT_TRUE(toldRows(recorder).empty()) << told(recorder);
    EXPECT_EQ(state().shownSessionID(), rows()->resultAt(7).id()) << "the detail follows the row let go on";
    pass(1ms);
    const std::string landing = rows()->data(rows()->index(7), Qt::AccessibleTextRole).toString().toStdString();
    EXPECT_EQ(toldRows(recorder), std::vector<std::string>{landing});
    pass(1s);
    EXPECT_EQ(toldRows(recorder).size(), 1u) << "told once";
  }
}

// A key held down whose repeats the window got late: the toolkit hands each such repeat on as a
// release and a new press (the press handled after the release), which the desktop's server
// stamped with the same time, or a millisecond or two apart. The hold goes on through them: no row
// is told until the key's last release, the detail waits for it, and the row the key stops on is
// told once the keys settle. A second press of the user's own, 35 ms after letting go, is heard at
// once.
TEST_F(SessionsViewTest, AHeldKeyStaysQuietWhenItsRepeatsComeAsAReleaseAndANewPress) {
  captureNumberedSessions("bin", 30, false);
  view->resize(1360, 700);
  QApplication::processEvents();
  QApplication::setActiveWindow(view.get());
  list()->setFocus(Qt::TabFocusReason);

  const auto send = [this](QEvent::Type type, bool repeated, std::uint64_t serverTime) {
    QKeyEvent key(type, Qt::Key_Down, Qt::NoModifier, QString(), repeated);
    key.setTimestamp(serverTime);
    QApplication::sendEvent(list(), &key);
    QApplication::processEvents();
  };

  struct Case {
    const char* repeats;
    int splitEvery;  // every how many repeats one comes split (the first always does)
    std::uint64_t pressAfterRelease;  // server time between a split repeat's release and press
    std::chrono::milliseconds delivered;  // between repeats as the window gets them
  };
  std::uint64_t serverTime = 100'000;
  for (const Case& c : {Case{"each split, at the desktop's pace", 1, 0, 40ms},
                        Case{"each split, 2 ms apart, on a busy machine", 1, 2, 400ms},
                        Case{"now and then split", 3, 1, 40ms}}) {
    SCOPED_TRACE(c.repeats);
    QTest::keyClick(list(), Qt::Key_Home);
    pass(1s);
    ASSERT_EQ(list()->currentIndex().row(), 0);

    test::AccessibilityEventRecorder recorder;
    send(QEvent::KeyPress, false, serverTime);
    EXPECT_EQ(toldRows(recorder), std::vector<std::string>{rowText(1)}) << "the first press is told at once";
    pass(c.delivered);
    recorder.clear();
    const auto shownAtFirstRepeat = state().shownSessionID();
    serverTime += 660;
    for (int i = 0; i < 9; ++i, serverTime += 40) {
      if (i % c.splitEvery == 0) {
        send(QEvent::KeyRelease, false, serverTime);
        send(QEvent::KeyPress, false, serverTime + c.pressAfterRelease);
      } else {
        send(QEvent::KeyRelease, true, serverTime);
        send(QEvent::KeyPress, true, serverTime);
      }
      pass(c.delivered);
    }
    ASSERT_EQ(list()->currentIndex().row(), 10);
    EXPECT_TRUE(recorder.busEvents().empty()) << "nothing is told while the key is down:\n" << told(recorder);
    EXPECT_EQ(state().shownSessionID(), shownAtFirstRepeat) << "the detail waits for the key's release";

    send(QEvent::KeyRelease, false, serverTime);
    pass(SessionListView::kKeysSettle - 1ms);
    EXPECT_TRUE(toldRows(recorder).empty()) << told(recorder);
    pass(1ms);
    EXPECT_EQ(toldRows(recorder), std::vector<std::string>{rowText(10)}) << "the landing row, once";
    pass(1s);
    EXPECT_EQ(toldRows(recorder).size(), 1u) << "told once";
    EXPECT_EQ(state().shownSessionID(), rows()->resultAt(10).id());
    serverTime += 5000;
  }

  // Down pressed, let go and pressed again quickly: the second press is heard at once.
  test::AccessibilityEventRecorder recorder;
  send(QEvent::KeyPress, false, serverTime);
  send(QEvent::KeyRelease, false, serverTime + 70);
  send(QEvent::KeyPress, false, serverTime + 105);
  EXPECT_EQ(toldRows(recorder), (std::vector<std::string>{rowText(11), rowText(12)}));
  send(QEvent::KeyRelease, false, serverTime + 170);
}

// Where each object a screen reader is told of lies in its parent is what it asks next (an
// object that cannot say is a dead one to it). The toolkit's table interface counts the list's
// cells as its children and nothing else: told of the list's scroll bar, a screen reader asked
// where the bar's holder lies in the list, and the toolkit printed "Fix my children" and answered
// -1. Every object told of while the page is shown again and the keys scroll the list, and each
// of its ancestors, is found among its parent's children where it says it is.
TEST_F(SessionsViewTest, EveryObjectTheListTellsOfIsFoundAmongItsParentsChildren) {
  captureNumberedSessions("bin", 30, false);
  view->resize(1360, 700);
  QApplication::processEvents();
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) warnings << text;
  });

  test::AccessibilityEventRecorder recorder;
  view->hide();
  view->show();
  QApplication::setActiveWindow(view.get());
  list()->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  const auto send = [this](QEvent::Type type, bool repeated) {
    QKeyEvent key(type, Qt::Key_Down, Qt::NoModifier, QString(), repeated);
    QApplication::sendEvent(list(), &key);
    QApplication::processEvents();
  };
  send(QEvent::KeyPress, false);
  for (int i = 0; i < 12; ++i) {
    fixture.environment.advance(40ms);
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
  }
  send(QEvent::KeyRelease, false);
  for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home}) QTest::keyClick(list(), key);
  fixture.environment.advance(1s);  // long after the keys paused
  QApplication::processEvents();
  EXPECT_GT(list()->verticalScrollBar()->maximum(), 0) << "the list scrolls";

  QAccessibleInterface* listed = QAccessible::queryAccessibleInterface(list());
  for (int i = 0; i < listed->childCount(); ++i) EXPECT_EQ(listed->indexOfChild(listed->child(i)), i);
  QStringList unplaced;
  for (const auto& event : recorder.busEvents()) {
    if (!event.object) continue;
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(event.object);
    if (told && event.child >= 0) told = told->child(event.child);
    for (QAccessibleInterface* object = told; object;) {
      QAccessibleInterface* parent = object->parent();
      if (!parent || parent->role() == QAccessible::Application) break;
      const int index = parent->indexOfChild(object);
      if (index < 0 || parent->child(index) != object)
        unplaced << QStringLiteral("%1 in %2 (told: %3)")
                        .arg(object->object() ? QString::fromLatin1(object->object()->metaObject()->className()) : object->text(QAccessible::Name),
                             parent->object() ? QString::fromLatin1(parent->object()->metaObject()->className()) : QString(),
                             event.className);
      object = parent;
    }
  }
  qInstallMessageHandler(before);
  unplaced.removeDuplicates();
  EXPECT_TRUE(unplaced.isEmpty()) << unplaced.join(u'\n').toStdString();
  EXPECT_TRUE(warnings.filter(QStringLiteral("indexOfChild")).isEmpty()) << warnings.join(u'\n').toStdString();
}

// The keyboard coming into the list, forwards or back, lands on the chosen session's row, and a
// screen reader is told of that row after the list, so it names where the keys go on from.
TEST_F(SessionsViewTest, TabIntoTheListNamesTheRowItLandsOn) {
  tabIntoTheListFromEitherSide([&](const test::AccessibilityEventRecorder& recorder, int row) {
    const QString rowText = rows()->data(rows()->index(row), Qt::AccessibleTextRole).toString();
    const auto focus = recorder.focusEvents();
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ(focus.back().object, list());
    EXPECT_EQ(focus.back().child, row) << recorder.focusNames().join(u'\n').toStdString();
    EXPECT_EQ(focus.back().name.toStdString(), rowText.toStdString());
    EXPECT_EQ(list()->currentIndex().row(), row) << "the keys go on from the chosen row";
    EXPECT_EQ(model().selectedSessionID(), fixture.sessions.shop);
  });
}

// The keyboard coming into the list tells the list, then its row, once each, and of nothing that
// is gone a moment later: a row told as the list takes the keyboard and then told again as a new
// object left a screen reader asking about the first one after it was gone ("Event is from
// potentially-defunct source").
TEST_F(SessionsViewTest, TabIntoTheListTellsTheListThenItsRowOnceEach) {
  // As the window has it: the list lets go of its current row without the keyboard, and takes the
  // chosen one back as the keyboard arrives.
  NimbraFocusKeeper::install();
  tabIntoTheListFromEitherSide([&](const test::AccessibilityEventRecorder& recorder, int row) {
    const auto focus = recorder.focusEvents();
    ASSERT_EQ(focus.size(), 2u) << recorder.focusNames().join(u'\n').toStdString();
    EXPECT_EQ(focus[0].object, list());
    EXPECT_EQ(focus[0].child, -1);
    EXPECT_EQ(focus[1].object, list());
    EXPECT_EQ(focus[1].child, row);
    EXPECT_EQ(recorder.busEventsAboutGoneObjects().join(u'\n').toStdString(), "");
  });
}

// Emptying the search, however it is done, brings every row of the filter back while the keyboard
// stays where it was: a screen reader is told how many the list shows again, in the title's words.
TEST_F(SessionsViewTest, ClearingTheSearchSaysHowManyRowsAreShownAgain) {
  auto* field = view->headerBar()->searchField();
  QAccessibleEditableTextInterface* editable =
      QAccessible::queryAccessibleInterface(field->lineEdit())->editableTextInterface();
  ASSERT_TRUE(editable);
  struct Case {
    const char* way;
    const char* filter;
    std::function<void()> clear;
  };
  const Case cases[] = {
      {"the clear button", "全部", [&] { QTest::mouseClick(field->clearButton(), Qt::LeftButton); }},
      {"the keys", "HTTPS 明文",
       [&] {
         QTest::keyClick(field->lineEdit(), Qt::Key_A, Qt::ControlModifier);
         QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
       }},
      {"a screen reader's editing", "全部", [&] { editable->deleteText(0, -1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    state().selectProtocolFilter(c.filter);
    const int shown = rows()->rowCount();
    test::AccessibilityEventRecorder recorder;
    QTest::keyClicks(field->lineEdit(), QStringLiteral("croissant"));
    fixture.environment.advance(SessionsPageState::kSearchDebounce);
    searches.finishAll();
    QApplication::processEvents();
    ASSERT_EQ(recorder.announcements().size(), 1);

    c.clear();
    QApplication::processEvents();
    EXPECT_TRUE(field->lineEdit()->text().isEmpty());
    EXPECT_EQ(rows()->rowCount(), shown);
    const QString count = QStringLiteral("%1 个连接").arg(shown);
    EXPECT_EQ(view->listPanel()->titleBlock()->countLabel()->text(), count);
    EXPECT_EQ(recorder.announcements().mid(1).join(u'\n').toStdString(), count.toStdString());
  }

  // Blanks alone never searched: taking them away says nothing.
  test::AccessibilityEventRecorder recorder;
  QTest::keyClicks(field->lineEdit(), QStringLiteral("   "));
  fixture.environment.advance(SessionsPageState::kSearchDebounce);
  QTest::mouseClick(field->clearButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(recorder.announcements(), QStringList());
}

}  // namespace
}  // namespace nimbra
