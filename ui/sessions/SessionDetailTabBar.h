#pragma once

#include <array>

#include <QAbstractButton>
#include <QWidget>

#include "app/view_state/SessionDetailTab.h"

namespace nimbra {

// One tab of the session detail: its name in 13 semibold, 20 of padding each side, 32 high; the
// selected tab in the detail accent on a coral wash inside a coral outline.
class SessionDetailTabButton : public QAbstractButton {
  Q_OBJECT

 public:
  SessionDetailTabButton(SessionDetailTab tab, QWidget* parent);

  SessionDetailTab tab() const { return tab_; }
  void setSelected(bool selected);
  bool isSelected() const { return isChecked(); }
  void retranslate();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}

 private:
  SessionDetailTab tab_;
};

// The three tabs (overview, body, raw) side by side, 4 apart, in a rounded control fill.
class SessionDetailTabBar : public QWidget {
  Q_OBJECT

 public:
  explicit SessionDetailTabBar(QWidget* parent);

  void refresh(SessionDetailTab selected);
  SessionDetailTabButton* button(SessionDetailTab tab) const { return buttons_[static_cast<std::size_t>(tab)]; }

 signals:
  void tabClicked(SessionDetailTab tab);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<SessionDetailTabButton*, 3> buttons_{};
};

}  // namespace nimbra
