#pragma once

class QWidget;

namespace nimbra {

// While one lives, the widgets inside `top` tell assistive technology nothing; `top` still reports
// as the toolkit has it. For a part that leaves the window as one (a page switched away, hidden
// and then deleted): the toolkit reports each of its widgets hidden, dozens of events that a
// screen reader reads one by one, while the top's own report tells it that all of it is gone.
//
//   {
//     NimbraAccessibleSubtreeLeaving leaving(page);
//     page->hide();
//   }
//   page->deleteLater();
class NimbraAccessibleSubtreeLeaving {
 public:
  explicit NimbraAccessibleSubtreeLeaving(QWidget* top);
  ~NimbraAccessibleSubtreeLeaving();
  NimbraAccessibleSubtreeLeaving(const NimbraAccessibleSubtreeLeaving&) = delete;
  NimbraAccessibleSubtreeLeaving& operator=(const NimbraAccessibleSubtreeLeaving&) = delete;

 private:
  QWidget* top_;
};

}  // namespace nimbra
