#include "ui/dashboard/CaptureDashboardView.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/dashboard/CaptureControlCard.h"
#include "ui/dashboard/CaptureFileCard.h"
#include "ui/dashboard/DecryptionStatusCard.h"
#include "ui/dashboard/SessionTypesCard.h"
#include "ui/dashboard/TrafficChartCard.h"
#include "ui/dashboard/TrafficChartView.h"
#include "ui/kit/CaptureExportConfirmation.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraMetricCard.h"
#include "ui/kit/NimbraPageHeader.h"
#include "ui/kit/NimbraToastCard.h"
#include "ui/kit/NimbraToastPresenter.h"

namespace nimbra {
namespace {

using Status = NimbraAppModel::Status;

constexpr int kMetricRowHeight = 88;
constexpr int kBottomRowHeight = 132;

// The title keys, symbols and tints of the four metric tiles, in order.
struct MetricTile {
  std::string_view title;
  std::string_view symbol;
  const QColor& (*tint)();
};
constexpr std::array<MetricTile, 4> kMetricTiles = {{
    {localizationKey("连接"), "point.3.connected.trianglepath.dotted", &nimbraDeepGreen},
    {localizationKey("事件"), "waveform.path.ecg", &nimbraDeepGreen},
    {localizationKey("上行"), "arrow.up", &nimbraCoral},
    {localizationKey("下行"), "arrow.down", &nimbraDeepGreen},
}};

}  // namespace

CaptureDashboardView::CaptureDashboardView(const NimbraPageContext& context, QWidget* parent)
    : QWidget(parent), model_(context.model), host_(context.host) {
  toasts_ = new NimbraToastPresenter(this, context.scheduler);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  header_ = new NimbraPageHeader(QString(), 24, this);
  page->addWidget(header_);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll_);
  content->setAutoFillBackground(false);
  scroll_->setWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(28, 20, 28, 20);
  column->setSpacing(14);

  control_ = new CaptureControlCard(model_, context.scheduler, content);
  column->addWidget(control_);

  auto* metricRow = new QHBoxLayout();
  metricRow->setSpacing(14);
  for (std::size_t i = 0; i < kMetricTiles.size(); ++i) {
    metrics_[i] = new NimbraMetricCard(QString(), QString(), kMetricTiles[i].symbol, kMetricTiles[i].tint(), content);
    metrics_[i]->setFixedHeight(kMetricRowHeight);
    metricRow->addWidget(metrics_[i]);
  }
  column->addLayout(metricRow);

  auto* chartRow = new QHBoxLayout();
  chartRow->setSpacing(16);
  traffic_ = new TrafficChartCard(context.scheduler, content);
  chartRow->addWidget(traffic_, 1, Qt::AlignTop);
  sessionTypes_ = new SessionTypesCard(content);
  chartRow->addWidget(sessionTypes_, 0, Qt::AlignTop);
  column->addLayout(chartRow);

  auto* bottomRow = new QHBoxLayout();
  bottomRow->setSpacing(16);
  captureFile_ = new CaptureFileCard(content);
  bottomRow->addWidget(captureFile_, 0, Qt::AlignTop);
  decryption_ = new DecryptionStatusCard(content);
  bottomRow->addWidget(decryption_, 1, Qt::AlignTop);
  column->addLayout(bottomRow);
  column->addStretch(1);
  page->addWidget(scroll_, 1);

  // The user's actions.
  connect(control_, &CaptureControlCard::captureClicked, this, [this] { model_.toggleCapture(); });
  connect(control_, &CaptureControlCard::pauseClicked, this, &CaptureDashboardView::togglePauseWriting);
  connect(captureFile_, &CaptureFileCard::exportClicked, this, &CaptureDashboardView::exportCaptureLog);
  connect(decryption_, &QAbstractButton::clicked, this, &CaptureDashboardView::openCertificatesPage);

  // What redraws which part. The metric tiles show the retained statistics, which the model
  // does not announce on their own: they are read again after every publication.
  auto refreshControl = [this] { control_->refresh(); };
  for (auto signal : {&NimbraAppModel::statusChanged, &NimbraAppModel::isCapturePausedChanged,
                      &NimbraAppModel::elapsedSecondsChanged, &NimbraAppModel::isHTTPProxyActiveChanged,
                      &NimbraAppModel::isHTTPSProxyActiveChanged})
    connect(&model_, signal, control_, refreshControl);
  connect(&model_, &NimbraAppModel::statusChanged, this, [this] {
    if (!allowsMotion()) traffic_->chart()->finishTransition();
  });
  connect(&model_, &NimbraAppModel::changed, this, &CaptureDashboardView::refreshMetrics);
  connect(&model_, &NimbraAppModel::trafficSamplesChanged, this, &CaptureDashboardView::refreshTraffic);
  connect(&model_, &NimbraAppModel::sessionsChanged, this, [this] { sessionTypes_->setSessions(model_.sessions()); });
  auto refreshFile = [this] { captureFile_->setUsage(model_.captureSummary().jsonlBytes, model_.jsonlLimitMB()); };
  connect(&model_, &NimbraAppModel::captureSummaryChanged, this, refreshFile);
  connect(&model_, &NimbraAppModel::jsonlLimitMBChanged, this, refreshFile);
  connect(&model_, &NimbraAppModel::enableMITMChanged, this,
          [this] { decryption_->setDecryptionEnabled(model_.enableMITM()); });
  connect(&model_, &NimbraAppModel::appliedInterfaceLanguageChanged, this, &CaptureDashboardView::refreshTexts);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::reduceMotionChanged, this, [this] {
    if (!allowsMotion()) traffic_->chart()->finishTransition();
  });

  sessionTypes_->setSessions(model_.sessions());
  refreshFile();
  refreshTraffic();
  refreshTexts();
}

CaptureDashboardView::~CaptureDashboardView() = default;

QWidget* makeCaptureDashboardPage(const NimbraPageContext& context, QWidget* parent) {
  return new CaptureDashboardView(context, parent);
}

void CaptureDashboardView::refreshTexts() {
  header_->setTitle(qt::localized("抓包概览"));
  setNimbraAccessibleName(scroll_, header_->title());
  for (std::size_t i = 0; i < kMetricTiles.size(); ++i) metrics_[i]->setTitle(qt::localized(kMetricTiles[i].title));
  control_->refresh();
  traffic_->refreshTexts();
  sessionTypes_->refreshTexts();
  captureFile_->refreshTexts();
  decryption_->setDecryptionEnabled(model_.enableMITM());
  refreshMetrics();
}

void CaptureDashboardView::refreshMetrics() {
  const auto& statistics = model_.retainedCaptureStatistics();
  const std::array<QString, 4> values = {
      QString::number(static_cast<qulonglong>(statistics.connectionIDs.size())),
      QString::number(static_cast<qlonglong>(statistics.eventCount)),
      formatByteCount(statistics.uploadBytes),
      formatByteCount(statistics.downloadBytes),
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (metrics_[i]->value() != values[i]) metrics_[i]->setValue(values[i]);
  }
}

void CaptureDashboardView::refreshTraffic() { traffic_->setSamples(model_.trafficSamples(), allowsMotion()); }

bool CaptureDashboardView::allowsMotion() const {
  return isVisible() && model_.isCaptureRunning() && !NimbraAppearance::instance().reduceMotion();
}

void CaptureDashboardView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refreshTraffic();
}

void CaptureDashboardView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  traffic_->chart()->finishTransition();
}

void CaptureDashboardView::showToast(NimbraToastStyle style, const QString& title, const QString& message) {
  toasts_->show(style, title, message);
}

void CaptureDashboardView::togglePauseWriting() {
  if (model_.status() == Status::connected) {
    QPointer<CaptureDashboardView> page(this);
    model_.toggleCapturePause([page](bool paused) {
      if (page) page->showPauseResultToast(paused);
    });
    return;
  }
  if (model_.isCaptureRunning()) {
    showToast(NimbraToastStyle::information, qt::localized("抓包正在连接"),
              qt::localized("请等待网络连接完成后，再暂停文件写入。"));
    return;
  }
  showToast(NimbraToastStyle::warning, qt::localized("尚未开始抓包"),
            qt::localized("请先点击“开始抓包”，连接成功后才能暂停文件写入。"));
}

void CaptureDashboardView::showPauseResultToast(bool paused) {
  toasts_->showPauseResult(paused);
}

void CaptureDashboardView::exportCaptureLog() {
  // The action runs after the confirmation, when the page may be gone: it holds the model (which
  // outlives every page) and only a guarded pointer to the page.
  QPointer<CaptureDashboardView> page(this);
  NimbraAppModel* model = &model_;
  host_.requestExportConfirmation(CaptureExportConfirmation::make(CaptureExportConfirmation::Kind::jsonl), [model, page] {
    model->exportCaptureFile(NimbraAppModel::kCaptureLogExportKind,
                             QString::fromUtf8(NimbraAppModel::kSuggestedExportFileName.data(),
                                               static_cast<qsizetype>(NimbraAppModel::kSuggestedExportFileName.size())),
                             [page](const std::filesystem::path&) {
                               if (!page) return;
                               page->showToast(NimbraToastStyle::success, qt::localized("JSONL 已导出"),
                                               qt::localized("文件已保存到您选择的位置，可以在文件管理器中打开查看。"));
                             });
  });
}

void CaptureDashboardView::openCertificatesPage() { model_.setSelectedSection(NimbraSection::certificates); }

}  // namespace nimbra
