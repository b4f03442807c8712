#include "ui/dashboard/TrafficChartCard.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/dashboard/TrafficChartView.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraEmptyState.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {
namespace {

// A legend entry: a 7-pixel dot in the series colour and its label.
NimbraLabel* addLegendItem(QHBoxLayout* legend, const QColor& color, QWidget* parent) {
  auto* item = new QHBoxLayout();
  item->setSpacing(5);
  auto* dot = new NimbraSymbolView("", 7, nimbraFixedColor(color), parent);
  dot->setFrameSize(QSize(7, 7));
  dot->setCircleFill(nimbraFixedColor(color));
  item->addWidget(dot, 0, Qt::AlignVCenter);
  auto* label = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::primaryText, parent);
  item->addWidget(label, 0, Qt::AlignVCenter);
  legend->addLayout(item);
  return label;
}

}  // namespace

TrafficChartCard::TrafficChartCard(Scheduler& scheduler, QWidget* parent) : NimbraCard(parent, 12, false) {
  setMinimumWidth(kMinimumWidth);
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(12);

  auto* header = new QHBoxLayout();
  title_ = new NimbraLabel(QString(), 15, QFont::DemiBold, &NimbraPalette::primaryText, this);
  header->addWidget(title_, 0, Qt::AlignVCenter);
  header->addStretch(1);
  auto* legend = new QHBoxLayout();
  legend->setSpacing(14);
  uploadLegend_ = addLegendItem(legend, nimbraCoral(), this);
  downloadLegend_ = addLegendItem(legend, nimbraGreen(), this);
  header->addLayout(legend);
  column->addLayout(header);

  auto* plotHolder = new QWidget(this);
  plotHolder->setFixedHeight(TrafficChartView::kHeight);
  plotArea_ = new QStackedLayout(plotHolder);
  empty_ = new NimbraEmptyState("chart.xyaxis.line", QString(), QString(), plotHolder);
  chart_ = new TrafficChartView(scheduler, plotHolder);
  plotArea_->addWidget(empty_);
  plotArea_->addWidget(chart_);
  column->addWidget(plotHolder);
  column->addStretch(1);
  refreshTexts();
}

void TrafficChartCard::setSamples(std::vector<TrafficSample> samples, bool allowMotion) {
  plotArea_->setCurrentWidget(samples.empty() ? static_cast<QWidget*>(empty_) : static_cast<QWidget*>(chart_));
  chart_->setSamples(std::move(samples), allowMotion);
}

void TrafficChartCard::refreshTexts() {
  title_->setText(qt::localized("实时流量"));
  uploadLegend_->setText(qt::localized("上行（KB/s）"));
  downloadLegend_->setText(qt::localized("下行（KB/s）"));
  empty_->setTitle(qt::localized("等待流量数据"));
  empty_->setMessage(qt::localized("开始抓包后，这里会显示实时上行和下行速率。"));
  chart_->refreshTexts();
}

bool TrafficChartCard::isShowingChart() const { return plotArea_->currentWidget() == chart_; }

QString TrafficChartCard::title() const { return title_->text(); }

QStringList TrafficChartCard::legendLabels() const { return {uploadLegend_->text(), downloadLegend_->text()}; }

}  // namespace nimbra
