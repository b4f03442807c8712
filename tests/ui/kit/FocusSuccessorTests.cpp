// When the control with the keyboard goes away, the keyboard stays in its part of the window: on
// what took its place, else the next control in reading order, else the one before; never in
// another part.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ui/kit/NimbraFocusSpot.h"

namespace nimbra {
namespace {

// A window of two parts: in `page`, a row of three buttons above a column of three; in `side`,
// one button. Every button is named and placed by hand, so the reading order is plain.
class FocusSuccessorTest : public ::testing::Test {
 public:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(600, 400);
    page_ = new QWidget(window_.get());
    page_->setGeometry(0, 0, 400, 400);
    NimbraFocusSpot::markPart(page_);
    side_ = new QWidget(window_.get());
    side_->setGeometry(400, 0, 200, 400);
    NimbraFocusSpot::markPart(side_);
    for (int i = 0; i < 3; ++i) button(page_, QStringLiteral("row %1").arg(i + 1), QRect(10 + 110 * i, 10, 100, 30));
    for (int i = 0; i < 3; ++i) button(page_, QStringLiteral("item %1").arg(i + 1), QRect(10, 60 + 40 * i, 200, 30));
    button(side_, QStringLiteral("side"), QRect(10, 10, 100, 30));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  QPushButton* button(QWidget* parent, const QString& name, QRect place) {
    auto* made = new QPushButton(name, parent);
    made->setObjectName(name);
    made->setFocusPolicy(Qt::StrongFocus);
    made->setGeometry(place);
    made->show();
    return made;
  }
  QPushButton* find(const QString& name) { return window_->findChild<QPushButton*>(name); }
  static QString nameOf(const QWidget* widget) { return widget ? widget->objectName() : QStringLiteral("none"); }

  std::unique_ptr<QWidget> window_;
  QWidget* page_ = nullptr;
  QWidget* side_ = nullptr;
};

TEST_F(FocusSuccessorTest, TheKeyboardStaysInThePartOfTheControlThatWentAway) {
  struct Case {
    const char* what;
    const char* control;
    std::function<void(FocusSuccessorTest&)> goAway;
    const char* expected;
  };
  const Case cases[] = {
      {"hidden", "row 2", [](FocusSuccessorTest& t) { t.find("row 2")->hide(); }, "row 3"},
      {"disabled", "row 1", [](FocusSuccessorTest& t) { t.find("row 1")->setEnabled(false); }, "row 2"},
      // The last control of the page hands back, not on to the other part.
      {"hidden at the end of its part", "item 3", [](FocusSuccessorTest& t) { t.find("item 3")->hide(); }, "item 2"},
      {"destroyed", "row 3", [](FocusSuccessorTest& t) { delete t.find("row 3"); }, "item 1"},
      // A list without the row: the next one moves up into its place.
      {"destroyed, the next row moved up",
       "item 1",
       [](FocusSuccessorTest& t) {
         delete t.find("item 1");
         t.find("item 2")->move(10, 60);
         t.find("item 3")->move(10, 100);
       },
       "item 2"},
      {"rebuilt in place",
       "row 2",
       [](FocusSuccessorTest& t) {
         delete t.find("row 2");
         t.button(t.page_, QStringLiteral("row 2 again"), QRect(120, 10, 100, 30));
       },
       "row 2 again"},
      // The whole part built anew: the part that stands there now.
      {"its part rebuilt",
       "side",
       [](FocusSuccessorTest& t) {
         delete t.side_;
         t.side_ = new QWidget(t.window_.get());
         t.side_->setGeometry(400, 0, 200, 400);
         NimbraFocusSpot::markPart(t.side_);
         t.button(t.side_, QStringLiteral("new side"), QRect(10, 10, 100, 30));
         t.side_->show();
       },
       "new side"},
      {"still standing", "item 2", [](FocusSuccessorTest&) {}, "item 2"},
  };
  for (const Case& c : cases) {
    SetUp();
    const NimbraFocusSpot spot(find(QString::fromLatin1(c.control)));
    c.goAway(*this);
    EXPECT_EQ(nameOf(spot.successor()), QString::fromLatin1(c.expected)) << c.what;
  }
}

// The part is the innermost marked ancestor, else the window; a scroll area or any other
// container around the control is never what replaced it.
TEST_F(FocusSuccessorTest, AContainerAroundTheControlIsNeverItsSuccessor) {
  auto* box = new QWidget(page_);
  box->setGeometry(0, 200, 400, 100);
  box->setFocusPolicy(Qt::StrongFocus);
  QPushButton* inside = button(box, QStringLiteral("inside"), QRect(10, 10, 100, 30));
  box->show();
  EXPECT_EQ(NimbraFocusSpot::partOf(inside), page_);
  const NimbraFocusSpot spot(inside);
  delete inside;
  EXPECT_NE(spot.successor(), box);
  EXPECT_EQ(nameOf(spot.successor()), QStringLiteral("item 3")) << "nothing after it: the one before";
  EXPECT_EQ(NimbraFocusSpot::partOf(window_.get()), window_.get());
}

}  // namespace
}  // namespace nimbra
