#pragma once

#include <array>
#include <string_view>

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/view_state/NimbraSection.h"

namespace nimbra {

class NimbraAppModel;
class NimbraLabel;
class NimbraSidebarBotanicalDecoration;

// One page row of the sidebar: the section's symbol and title, 52 high, the whole rounded
// rectangle clickable. The selected row is washed in the accent and drawn in deep green; the
// highlight moves with a 0.14 s ease-out (at once with reduced motion).
class NimbraSidebarRow : public QAbstractButton {
  Q_OBJECT

 public:
  NimbraSidebarRow(NimbraSection section, QWidget* parent);

  NimbraSection section() const { return section_; }
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  // How far the highlight has come (0 none, 1 full).
  double highlight() const { return highlight_; }
  void refreshTitle();

  QSize sizeHint() const override { return QSize(184, 52); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbraSection section_;
  bool selected_ = false;
  double highlight_ = 0.0;
  QPointer<QVariantAnimation> animation_;
};

// The navigation column on the left of the window, 240 wide: the logo and product name, one row
// per page in section order, and the botanical decoration filling the rest. A click stores the
// row's section in the model (also the one shown, which re-runs the model's observer); the
// highlight always follows `selectedSection`, whoever changed it.
class NimbraSidebar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 240;

  NimbraSidebar(NimbraAppModel& model, QWidget* parent);

  NimbraSidebarRow* row(NimbraSection section) const { return rows_[static_cast<std::size_t>(section)]; }
  NimbraSidebarBotanicalDecoration* decoration() const { return decoration_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  NimbraAppModel& model_;
  NimbraLabel* productName_;
  // The page tab list that holds the rows.
  QWidget* tabs_;
  std::array<NimbraSidebarRow*, kAllNimbraSections.size()> rows_{};
  NimbraSidebarBotanicalDecoration* decoration_;
};

// The symbol the sidebar shows for a section.
std::string_view nimbraSectionSymbol(NimbraSection section);

}  // namespace nimbra
