#pragma once

#include <QWidget>

namespace nimbra {

class NimbraLabel;
class NimbraParagraph;

// What the session list shows without rows: the brand logo (68), "暂无会话" and a message that
// depends on whether capture runs, centred across the width at 40 % of the height.
class SessionListEmptyState : public QWidget {
  Q_OBJECT

 public:
  explicit SessionListEmptyState(QWidget* parent);

  void refresh(bool isCaptureRunning);
  QString message() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  QWidget* stack_;
  NimbraLabel* title_;
  NimbraParagraph* message_;
};

}  // namespace nimbra
