// A modal layer keeps the keyboard: Tab stays inside it, nothing beneath takes the focus or a
// key, and the focus comes back where it was once the layer leaves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ui/kit/NimbraModalLayer.h"

namespace nimbra {
namespace {

// A button that counts its presses.
struct CountedButton {
  QPushButton* button;
  int presses = 0;
};

class ModalLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(600, 400);
    page_ = new QWidget(window_.get());
    page_->setGeometry(0, 0, 600, 400);
    for (const char* name : {"page A", "page B"}) pageButtons_.push_back(addButton(page_, name));
    window_->show();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }

  CountedButton* addButton(QWidget* parent, const char* name) {
    auto counted = std::make_unique<CountedButton>();
    counted->button = new QPushButton(QString::fromLatin1(name), parent);
    counted->button->setFocusPolicy(Qt::StrongFocus);
    counted->button->setGeometry(10 + 100 * static_cast<int>(buttons_.size() % 5), 10, 90, 30);
    CountedButton* raw = counted.get();
    QObject::connect(raw->button, &QPushButton::clicked, [raw] { ++raw->presses; });
    buttons_.push_back(std::move(counted));
    return raw;
  }

  // A layer over the whole window holding `names` as buttons; not shown yet.
  QWidget* makeLayer(std::initializer_list<const char*> names, std::vector<CountedButton*>* made = nullptr) {
    auto* layer = new QWidget(window_.get());
    layer->setGeometry(window_->rect());
    for (const char* name : names) {
      CountedButton* button = addButton(layer, name);
      if (made) made->push_back(button);
    }
    new NimbraModalLayer(layer);
    layer->hide();
    return layer;
  }

  static QString focusName() {
    QWidget* focus = QApplication::focusWidget();
    auto* button = qobject_cast<QPushButton*>(focus);
    return button ? button->text() : (focus ? focus->metaObject()->className() : QStringLiteral("none"));
  }
  // A key as the keyboard gives it: to the widget with the focus.
  static void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, modifiers);
  }
  QStringList walk(Qt::Key key, int steps) {
    QStringList seen;
    for (int i = 0; i < steps; ++i) {
      type(key);
      seen << focusName();
    }
    return seen;
  }

  std::unique_ptr<QWidget> window_;
  QWidget* page_ = nullptr;
  std::vector<CountedButton*> pageButtons_;
  std::vector<std::unique_ptr<CountedButton>> buttons_;
};

TEST_F(ModalLayerTest, TabAndShiftTabWalkTheLayerOnlyAndWrapAround) {
  pageButtons_[1]->button->setFocus();
  QWidget* layer = makeLayer({"X", "Y", "Z"});
  layer->show();
  EXPECT_EQ(focusName(), QStringLiteral("X"));
  EXPECT_EQ(walk(Qt::Key_Tab, 4), (QStringList{"Y", "Z", "X", "Y"}));
  EXPECT_EQ(walk(Qt::Key_Backtab, 4), (QStringList{"X", "Z", "Y", "X"}));
  // Shift+Tab as some keyboards send it.
  type(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focusName(), QStringLiteral("Z"));
  // Tab shows where the keyboard went.
  EXPECT_TRUE(window_->testAttribute(Qt::WA_KeyboardFocusChange));
}

TEST_F(ModalLayerTest, NothingBeneathTakesTheFocusOrAKey) {
  std::vector<CountedButton*> inside;
  QWidget* layer = makeLayer({"X", "Y"}, &inside);
  layer->show();
  type(Qt::Key_Tab);
  ASSERT_EQ(focusName(), QStringLiteral("Y"));
  // A program, a click or an assistive technology focusing the page: the focus stays in the layer.
  pageButtons_[0]->button->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(focusName(), QStringLiteral("Y"));
  // Keys aimed at the page beneath reach nothing: not the page, not the layer's controls.
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Down, Qt::Key_Right}) {
    QTest::keyClick(pageButtons_[0]->button, key);
    QTest::keyClick(page_, key);
  }
  EXPECT_EQ(pageButtons_[0]->presses, 0);
  EXPECT_EQ(inside[0]->presses + inside[1]->presses, 0);
  // The layer's own controls work as ever.
  type(Qt::Key_Space);
  EXPECT_EQ(inside[1]->presses, 1);
  EXPECT_EQ(focusName(), QStringLiteral("Y"));
}

TEST_F(ModalLayerTest, TheFocusGoesBackWhereItWasWhenTheLayerLeaves) {
  // Every way a layer leaves: answered (inactive while it fades), hidden, destroyed while hidden.
  struct Way {
    const char* name;
    std::function<void(QWidget*)> leave;
  };
  const Way ways[] = {
      {"answered", [](QWidget* layer) { layer->findChild<NimbraModalLayer*>()->setActive(false); }},
      {"hidden", [](QWidget* layer) { layer->hide(); }},
      {"hidden and deleted",
       [](QWidget* layer) {
         layer->hide();
         delete layer;
       }},
  };
  for (const Way& way : ways) {
    pageButtons_[1]->button->setFocus();
    QPointer<QWidget> layer = makeLayer({"X", "Y"});
    layer->show();
    type(Qt::Key_Tab);
    ASSERT_EQ(focusName(), QStringLiteral("Y")) << way.name;
    way.leave(layer);
    EXPECT_EQ(focusName(), QStringLiteral("page B")) << way.name;
    // Tab walks the page again, once the layer is gone from the screen.
    if (layer) layer->hide();
    type(Qt::Key_Tab);
    EXPECT_EQ(focusName(), QStringLiteral("page A")) << way.name;
  }
}

// The control the layer came up from may be disabled or gone by the time the layer leaves (a
// confirmed action disabled it, or rebuilt its row): the keyboard goes to its successor on the
// page, never nowhere.
TEST_F(ModalLayerTest, TheFocusGoesToTheSuccessorOfAControlThatWentAwayMeanwhile) {
  const struct {
    const char* what;
    std::function<void(QPushButton*)> goAway;
  } ways[] = {
      {"disabled", [](QPushButton* button) { button->setEnabled(false); }},
      {"hidden", [](QPushButton* button) { button->hide(); }},
      {"destroyed", [](QPushButton* button) { delete button; }},
  };
  for (const auto& way : ways) {
    CountedButton* opener = addButton(page_, "opener");
    opener->button->show();
    opener->button->setFocus(Qt::TabFocusReason);
    QWidget* layer = makeLayer({"X"});
    layer->show();
    ASSERT_EQ(focusName(), QStringLiteral("X")) << way.what;
    way.goAway(opener->button);
    layer->hide();
    EXPECT_NE(QApplication::focusWidget(), nullptr) << way.what;
    EXPECT_TRUE(page_->isAncestorOf(QApplication::focusWidget())) << way.what << ": " << focusName().toStdString();
    delete layer;
    if (std::string_view(way.what) != "destroyed") delete opener->button;
  }
}

TEST_F(ModalLayerTest, OnlyTheTopmostLayerHasTheKeyboardAndEachGivesItBackInTurn) {
  pageButtons_[0]->button->setFocus();
  QWidget* lower = makeLayer({"L1", "L2"});
  lower->show();
  QWidget* upper = makeLayer({"U1", "U2"});
  upper->show();
  EXPECT_EQ(focusName(), QStringLiteral("U1"));
  EXPECT_EQ(walk(Qt::Key_Tab, 2), (QStringList{"U2", "U1"}));

  // A layer that comes up beneath the topmost one leaves the keyboard where it is.
  QWidget* beneath = makeLayer({"B1"});
  beneath->stackUnder(lower);
  beneath->show();
  EXPECT_EQ(focusName(), QStringLiteral("U1"));

  upper->hide();
  EXPECT_EQ(focusName(), QStringLiteral("L1"));
  EXPECT_EQ(walk(Qt::Key_Tab, 2), (QStringList{"L2", "L1"}));
  lower->hide();
  EXPECT_EQ(focusName(), QStringLiteral("B1"));
  beneath->hide();
  EXPECT_EQ(focusName(), QStringLiteral("page A"));
}

TEST_F(ModalLayerTest, ATextViewInsideKeepsTabForItself) {
  QWidget* layer = makeLayer({"X"});
  auto* text = new QPlainTextEdit(layer);
  text->setGeometry(10, 60, 200, 100);
  layer->show();
  text->setFocus();
  type(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), text);
  EXPECT_EQ(text->toPlainText(), QStringLiteral("\t"));
  // One that hands Tab on does so inside the layer.
  text->setTabChangesFocus(true);
  type(Qt::Key_Tab);
  EXPECT_EQ(focusName(), QStringLiteral("X"));
}

}  // namespace
}  // namespace nimbra
