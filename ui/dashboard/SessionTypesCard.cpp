#include "ui/dashboard/SessionTypesCard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/dashboard/MonospacedLabel.h"
#include "ui/dashboard/NimbraDonutChart.h"
#include "ui/dashboard/ProtocolSlice.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {
namespace {

constexpr int kSliceCount = 3;
constexpr int kDonutToLegend = 22 - NimbraDonutChart::kOverhang;


}  // namespace

SessionTypesCard::SessionTypesCard(QWidget* parent) : NimbraCard(parent, 12, false) {
  setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(18 - NimbraDonutChart::kOverhang);
  title_ = new NimbraLabel(QString(), 15, QFont::DemiBold, &NimbraPalette::primaryText, this);
  column->addWidget(title_);

  auto* row = new QHBoxLayout();
  row->setContentsMargins(-NimbraDonutChart::kOverhang, 0, 0, 0);
  row->setSpacing(kDonutToLegend);
  donut_ = new NimbraDonutChart(this);
  row->addWidget(donut_, 0, Qt::AlignVCenter);
  auto* legend = new QVBoxLayout();
  legend->setSpacing(12);
  legend->addStretch(1);
  for (int i = 0; i < kSliceCount; ++i) {
    auto* line = new QHBoxLayout();
    line->setSpacing(7);
    auto* dot = new NimbraSymbolView("", 7, &NimbraPalette::primaryText, this);
    dot->setFrameSize(QSize(7, 7));
    line->addWidget(dot, 0, Qt::AlignVCenter);
    auto* name = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::primaryText, this);
    line->addWidget(name, 0, Qt::AlignVCenter);
    line->addStretch(1);
    auto* percent = new MonospacedLabel(11, &NimbraPalette::primaryText, this);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(percent, 0, Qt::AlignVCenter);
    legend->addLayout(line);
    rows_.push_back({dot, name, percent});
  }
  legend->addStretch(1);
  row->addLayout(legend, 1);
  column->addLayout(row);
  column->addStretch(1);
  refreshTexts();
}

void SessionTypesCard::setSessions(const std::vector<CaptureSession>& sessions) {
  counts_ = countSessionTypes(sessions);
  apply();
}

void SessionTypesCard::refreshTexts() {
  title_->setText(qt::localized("会话类型"));
  apply();
}

void SessionTypesCard::apply() {
  auto slices = sessionTypeSlices(counts_);
  const std::int64_t divisor = sliceDivisor(slices);
  for (std::size_t i = 0; i < rows_.size() && i < slices.size(); ++i) {
    rows_[i].dot->setCircleFill(nimbraFixedColor(slices[i].color));
    rows_[i].name->setText(slices[i].name);
    rows_[i].percent->setText(slicePercentText(slices[i].count, divisor));
  }
  donut_->setSlices(std::move(slices), divisor);
}

QString SessionTypesCard::title() const { return title_->text(); }

QStringList SessionTypesCard::legendTexts() const {
  QStringList texts;
  for (const auto& row : rows_) texts << row.name->text() + QLatin1Char(' ') + row.percent->text();
  return texts;
}

}  // namespace nimbra
