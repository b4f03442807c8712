#pragma once

#include <array>

#include <QWidget>

#include "ui/kit/NimbraPageContext.h"
#include "ui/kit/NimbraToast.h"

class QScrollArea;

namespace nimbra {

class CaptureControlCard;
class CaptureFileCard;
class DecryptionStatusCard;
class NimbraMetricCard;
class NimbraPageHeader;
class NimbraToastPresenter;
class SessionTypesCard;
class TrafficChartCard;

// The capture dashboard, the window's first page: the header "抓包概览", then in a scrolling
// column the capture control card, four metric tiles (connections, events, bytes up and down),
// the live traffic chart beside the session types card, and the capture file card beside the
// HTTPS decryption card; the page's toast slides in over the top.
//
// It owns no capture state: every figure is read from the model when the model announces a
// change, and every action calls the model or asks the window's overlay host.
class CaptureDashboardView : public QWidget {
  Q_OBJECT

 public:
  CaptureDashboardView(const NimbraPageContext& context, QWidget* parent);
  ~CaptureDashboardView() override;

  // The pause button's action: pauses or resumes writing while connected, else explains in a
  // toast why it cannot.
  void togglePauseWriting();
  // The toast after the model paused (true) or resumed (false) writing.
  void showPauseResultToast(bool paused);
  // The export button's action: asks the window to confirm, then exports through the model and
  // confirms the saved file in a toast.
  void exportCaptureLog();
  // The decryption card's action: shows the certificates page.
  void openCertificatesPage();

  // The parts tests and the screenshot tool reach for.
  NimbraPageHeader* header() const { return header_; }
  CaptureControlCard* controlCard() const { return control_; }
  const std::array<NimbraMetricCard*, 4>& metricCards() const { return metrics_; }
  TrafficChartCard* trafficCard() const { return traffic_; }
  SessionTypesCard* sessionTypesCard() const { return sessionTypes_; }
  CaptureFileCard* captureFileCard() const { return captureFile_; }
  DecryptionStatusCard* decryptionCard() const { return decryption_; }
  NimbraToastPresenter& toasts() const { return *toasts_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showToast(NimbraToastStyle style, const QString& title, const QString& message);
  void refreshTexts();
  void refreshMetrics();
  void refreshTraffic();
  // Motion of the chart: the page is shown, capture runs and motion is not reduced.
  bool allowsMotion() const;

  NimbraAppModel& model_;
  NimbraPageHost& host_;
  NimbraToastPresenter* toasts_;
  NimbraPageHeader* header_;
  // The part below the header; Tab stops on it to scroll, so it carries the page title as its name.
  QScrollArea* scroll_;
  CaptureControlCard* control_;
  std::array<NimbraMetricCard*, 4> metrics_{};
  TrafficChartCard* traffic_;
  SessionTypesCard* sessionTypes_;
  CaptureFileCard* captureFile_;
  DecryptionStatusCard* decryption_;
};

// The dashboard's line in the window's page table.
QWidget* makeCaptureDashboardPage(const NimbraPageContext& context, QWidget* parent);

}  // namespace nimbra
