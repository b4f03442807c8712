// A list reports its current item as focused to assistive technology; it keeps one only while it
// has the keyboard, so that the chosen row of a list the user has left is chosen, not focused.
#include <gtest/gtest.h>

#include <memory>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QTest>

#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "tests/support/ui/WidgetTreeChecks.h"
#include "ui/kit/NimbraFocusKeeper.h"
#include "ui/kit/NimbraItemViewFocus.h"

namespace nimbra {
namespace {

class ListFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NimbraFocusKeeper::install();
    window_ = std::make_unique<QWidget>();
    window_->resize(400, 300);
    field_ = new QLineEdit(window_.get());
    field_->setGeometry(10, 10, 200, 30);
    list_ = new QListView(window_.get());
    list_->setGeometry(10, 50, 200, 200);
    list_->setModel(new QStringListModel({"first", "second", "third"}, list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }

  QAccessibleInterface* row(int index) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(list_);
    return list->child(index);
  }
  QModelIndex index(int row) const { return list_->model()->index(row, 0); }

  std::unique_ptr<QWidget> window_;
  QLineEdit* field_ = nullptr;
  QListView* list_ = nullptr;
};

TEST_F(ListFocusTest, TheChosenRowIsFocusedOnlyWhileTheListHasTheKeyboard) {
  list_->setFocus(Qt::TabFocusReason);
  list_->setCurrentIndex(index(1));
  ASSERT_TRUE(row(1)->state().focused);

  field_->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  EXPECT_FALSE(row(1)->state().focused);
  EXPECT_TRUE(row(1)->state().selected) << "still the chosen row";
  EXPECT_EQ(test::strayFocusedStates(window_.get()), QStringList());

  // Back on the list, the keyboard goes on from the chosen row.
  list_->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(list_->currentIndex(), index(1));
  EXPECT_TRUE(row(1)->state().focused);
  QTest::keyClick(list_, Qt::Key_Down);
  EXPECT_EQ(list_->currentIndex(), index(2));
  EXPECT_TRUE(list_->selectionModel()->isSelected(index(2)));
}

// A list that follows a choice made elsewhere (the model's chosen session) sets its current row
// while the keyboard is on another control.
TEST_F(ListFocusTest, ARowMadeCurrentWhileTheKeyboardIsElsewhereIsNotFocused) {
  field_->setFocus(Qt::TabFocusReason);
  list_->selectionModel()->setCurrentIndex(index(2), QItemSelectionModel::ClearAndSelect);
  QCoreApplication::processEvents();
  EXPECT_FALSE(row(2)->state().focused);
  EXPECT_TRUE(row(2)->state().selected);
  EXPECT_EQ(test::strayFocusedStates(window_.get()), QStringList());
  list_->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(list_->currentIndex(), index(2)) << "not the first row, which the list would pick and select";
}

// A choice made elsewhere (the model's chosen session) is marked with `choose`: the row is
// selected, and reported focused only where the list has the keyboard, the row then being where
// the keyboard is. Without the keyboard nothing is sent that would draw a screen reader away
// from the control the user is on, and the keyboard takes the row up when it comes.
TEST_F(ListFocusTest, AChosenRowIsReportedFocusedOnlyWhenTheListHasTheKeyboard) {
  for (const bool listHasKeyboard : {false, true}) {
    SCOPED_TRACE(listHasKeyboard ? "keyboard on the list" : "keyboard on the field");
    list_->selectionModel()->clear();
    (listHasKeyboard ? static_cast<QWidget*>(list_) : field_)->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    test::AccessibilityEventRecorder recorder;
    NimbraItemViewFocus::choose(list_, index(2));
    QCoreApplication::processEvents();
    EXPECT_TRUE(list_->selectionModel()->isSelected(index(2)));
    EXPECT_EQ(list_->selectionModel()->selectedIndexes().size(), 1);
    const auto focusEvents = recorder.focusEvents();
    if (listHasKeyboard) {
      ASSERT_EQ(focusEvents.size(), 1u) << recorder.focusNames().join(u',').toStdString();
      EXPECT_EQ(focusEvents[0].object, list_);
      EXPECT_EQ(list_->currentIndex(), index(2));
    } else {
      EXPECT_TRUE(focusEvents.empty()) << recorder.focusNames().join(u',').toStdString();
      EXPECT_EQ(test::strayFocusedStates(window_.get()), QStringList());
      list_->setFocus(Qt::TabFocusReason);
      EXPECT_EQ(list_->currentIndex(), index(2));
    }
    NimbraItemViewFocus::choose(list_, QModelIndex());
    EXPECT_FALSE(list_->selectionModel()->hasSelection()) << "no choice, no chosen row";
  }
}

}  // namespace
}  // namespace nimbra
