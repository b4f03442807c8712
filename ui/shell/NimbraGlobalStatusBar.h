#pragma once

#include <functional>

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace nimbra {

class NimbraAppModel;
class NimbraLabel;
class NimbraStatusDot;
class NimbraSymbolView;

// The status bar's button to the rules page: "规则 N 条" with a bookmark and a chevron. Hovering
// tints it deep green on a faint green background and nudges the chevron right by 2, animated
// over 0.14 s (hover effects stay animated with reduced motion).
class NimbraStatusRulesButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit NimbraStatusRulesButton(QWidget* parent);

  double hover() const { return hover_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void animateHover(bool hovered);

  double hover_ = 0.0;
  QPointer<QVariantAnimation> animation_;
};

// The bar along the bottom of the window, 58 high: the capture state with its dot (green only
// while connected), the number of connections recorded, the capture file's size, whether HTTPS
// decryption is on, and at the trailing edge either the amber warning that events were not
// written or the button that opens the rules page. Everything is read from the model at each
// change it announces.
class NimbraGlobalStatusBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 58;

  NimbraGlobalStatusBar(NimbraAppModel& model, std::function<void()> onRulesSelected, QWidget* parent);

  // What the bar shows now (for tests and screen readers).
  QString stateText() const;
  QColor dotColor() const;
  QString connectionsText() const;
  QString bytesText() const;
  QString decryptionText() const;
  bool isDroppedEventsWarningShown() const;
  QString droppedEventsText() const;
  NimbraStatusRulesButton* rulesButton() const { return rulesButton_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  NimbraAppModel& model_;
  NimbraStatusDot* dot_;
  NimbraLabel* state_;
  NimbraLabel* connections_;
  NimbraLabel* bytes_;
  NimbraSymbolView* decryptionSymbol_;
  NimbraLabel* decryption_;
  QWidget* warning_;
  NimbraLabel* warningText_;
  NimbraStatusRulesButton* rulesButton_;
};

}  // namespace nimbra
