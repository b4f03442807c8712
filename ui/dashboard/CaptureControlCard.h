#pragma once

#include <QWidget>

#include "app/NimbraAppModel.h"

namespace nimbra {

class NimbraButton;
class NimbraCaptureActivityIndicator;
class NimbraLabel;
class NimbraParagraph;
class NimbraStatusDot;
class Scheduler;

// The top card of the dashboard: the capture state (a dot that is green only while connected,
// the state's title, the elapsed time and a one-line explanation) on the left, the capture and
// pause buttons on the right, and the activity indicator in the middle. It shows the model's
// values and redraws on their signals; the page acts on the two buttons' clicks.
class CaptureControlCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinimumHeight = 214;
  static constexpr int kButtonWidth = 214;
  static constexpr double kPauseDisabledOpacity = 0.48;

  CaptureControlCard(NimbraAppModel& model, Scheduler& scheduler, QWidget* parent);

  // Reads every value and text from the model again.
  void refresh();

  NimbraButton* captureButton() const { return capture_; }
  NimbraButton* pauseButton() const { return pause_; }
  NimbraCaptureActivityIndicator* indicator() const { return indicator_; }
  QColor statusDotColor() const;
  QString statusTitle() const;
  QString elapsedText() const;
  QString detailText() const;

 signals:
  void captureClicked();
  void pauseClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeIndicator();
  void announceStateAfterClick(NimbraAppModel::Status status);

  NimbraAppModel& model_;
  QWidget* statusColumn_;
  NimbraStatusDot* dot_;
  NimbraLabel* title_;
  QWidget* elapsed_;
  NimbraParagraph* detail_;
  NimbraButton* capture_;
  NimbraButton* pause_;
  NimbraCaptureActivityIndicator* indicator_;
  // The capture button was pressed in this state, and the state it leads to is still to be heard.
  NimbraAppModel::Status startedFrom_ = NimbraAppModel::Status::disconnected;
  bool awaitingStateAfterClick_ = false;
};

}  // namespace nimbra
