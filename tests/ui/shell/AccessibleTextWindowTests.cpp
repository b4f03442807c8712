// Every text of the window answers a screen reader at once: each page, with a session's details
// on each tab and a rule being written, walked as assistive technology walks it, and every text
// in it asked every question at every offset. A question that does not come back ends the test
// with its name (it holds the main thread, as it held the window for a screen reader's user).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "app/CaptureFileReader.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/AccessibleTextQuestions.h"
#include "tests/ui/sessions/CapturedSessionsFixture.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/rules/RulesView.h"
#include "ui/sessions/SessionDetailPane.h"
#include "ui/sessions/SessionDetailTabBar.h"
#include "ui/sessions/SessionsView.h"
#include "ui/shell/NimbraOverlayTable.h"
#include "ui/shell/NimbraPageTable.h"
#include "ui/shell/NimbraRootView.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;

QString describe(QAccessibleInterface* accessible) {
  QString name = accessible->text(QAccessible::Name).left(40);
  const QObject* object = accessible->object();
  const QString kind = object ? QString::fromLatin1(object->metaObject()->className())
                              : QStringLiteral("role %1").arg(static_cast<int>(accessible->role()));
  return QStringLiteral("%1 \"%2\"").arg(kind, name);
}

// The real window over the test capture file, the model's services faked.
class AccessibleTextWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NimbraAppearance::instance().setReduceMotion(true);
    sessions = test::writeCapturedSessions(environment.dataFolder.path());
    auto dependencies = environment.dependencies();
    dependencies.reader = std::make_shared<EventReaderCaptureFileReader>(*environment.mainThread);
    NimbraOverlayTable overlays = nimbraOverlayTable();
    overlays.hasAcceptedCurrentLegalVersion = [] { return true; };
    root = std::make_unique<NimbraRootView>(std::move(dependencies), nullptr, nimbraPageTable(), overlays);
    root->resize(1500, 960);
    root->show();
    QApplication::setActiveWindow(root.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    ASSERT_TRUE(environment.pumpUntil([&] { return model().sessions().size() == 6; }));
    // A screen reader listens: the window's accessibility is on, as it is on the desktop's bus.
    listener = std::make_unique<test::AccessibilityEventRecorder>();
  }
  void TearDown() override {
    listener.reset();
    root.reset();
    NimbraAppearance::instance().setReduceMotion(false);
  }

  NimbraAppModel& model() { return root->model(); }
  void show(NimbraSection section) {
    model().setSelectedSection(section);
    settle();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      environment.pump();
    }
  }
  void waitFor(const std::function<bool()>& done) {
    ASSERT_TRUE(QTest::qWaitFor([&] {
      environment.pump();
      return done();
    }, 10000));
  }

  // Walks the window's accessible tree as a screen reader does and asks every text in it
  // everything; `where` names the window's state in messages.
  void askEveryText(const QString& where) {
    std::set<QAccessibleInterface*> visited;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* accessible) {
      if (!accessible || !accessible->isValid() || !visited.insert(accessible).second) return;
      if (accessible->textInterface()) {
        const QString name = where + QStringLiteral(": ") + describe(accessible);
        asked.insert(accessible->object() ? QString::fromLatin1(accessible->object()->metaObject()->className())
                                          : QStringLiteral("cell"));
        const QStringList faults = test::askEveryTextQuestion(accessible, name, watchdog);
        EXPECT_TRUE(faults.isEmpty()) << faults.mid(0, 20).join(u'\n').toStdString();
      }
      for (int i = 0; i < accessible->childCount(); ++i) walk(accessible->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root.get()));
  }

  test::AppModelTestEnvironment environment;
  test::CapturedSessions sessions;
  std::unique_ptr<NimbraRootView> root;
  std::unique_ptr<test::AccessibilityEventRecorder> listener;
  test::QuestionWatchdog watchdog{1s};
  // The kinds of text met (a class, or "cell" for a header value).
  std::set<QString> asked;
};

TEST_F(AccessibleTextWindowTest, EveryTextOnEveryPageAnswersEveryQuestionAtOnce) {
  for (const NimbraSection section : kAllNimbraSections) {
    show(section);
    askEveryText(QString::fromUtf8(to_string(section)));
  }

  // The sessions page searched, a session chosen, each of its tabs.
  show(NimbraSection::sessions);
  auto* search = root->findChild<QLineEdit*>();
  ASSERT_NE(search, nullptr);
  search->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(search, QStringLiteral("shop"));
  for (const std::string& session : {sessions.shop, sessions.api}) {
    model().setSelectedSessionID(session);
    settle();
    auto* view = qobject_cast<SessionsView*>(root->currentPage());
    ASSERT_NE(view, nullptr);
    for (const SessionDetailTab tab : kAllSessionDetailTabs) {
      QTest::mouseClick(view->detailPane()->tabBar()->button(tab), Qt::LeftButton);
      waitFor([&] { return view->detailPane()->showsContent(); });
      settle();
      askEveryText(QStringLiteral("session %1, %2").arg(QString::fromStdString(session), QString::fromUtf8(to_string(tab))));
    }
  }

  // A new rule being written, a value typed into it.
  show(NimbraSection::rules);
  auto* rules = qobject_cast<RulesView*>(root->currentPage());
  ASSERT_NE(rules, nullptr);
  rules->newRuleButton()->click();
  settle();
  for (QLineEdit* field : rules->findChildren<QLineEdit*>()) {
    if (!field->isVisible() || field->isReadOnly()) continue;
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, QStringLiteral("api.example.test "));
    field->insert(QStringLiteral("无请求体"));  // as an input method gives it
  }
  settle();
  askEveryText(QStringLiteral("rule draft"));

  // Each kind of text the window shows was met: fields, pickers, payload views, header values.
  for (const char* kind : {"QLineEdit", "nimbra::NimbraPicker", "nimbra::PayloadTextView", "cell"})
    EXPECT_TRUE(asked.count(QString::fromLatin1(kind))) << kind << " was not asked";
}

}  // namespace
}  // namespace nimbra
