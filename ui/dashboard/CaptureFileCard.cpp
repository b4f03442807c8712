#include "ui/dashboard/CaptureFileCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/dashboard/CaptureFileSize.h"
#include "ui/dashboard/MonospacedLabel.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraSymbols.h"

namespace nimbra {
namespace {

constexpr double kBarHeight = 6;

// How full the file is: a green fill over a faint capsule.
class FillBar : public QWidget {
 public:
  explicit FillBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(kBarHeight) + 2);
    setNimbraAccessible(this, QAccessible::ProgressBar, QStringLiteral("JSONL"));
    repaintOnColorSchemeChange(this);
  }
  void setFill(double fill, int percent) {
    fill_ = fill;
    // Read as a progress bar is: the percentage between 0 and 100, which the description says too.
    setNimbraAccessibleValue(this, percent, 0, 100);
    setNimbraAccessibleDescription(this, QString::number(percent) + QLatin1Char('%'));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, (height() - kBarHeight) / 2, width(), kBarHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(NimbraPalette::current().secondaryText(), 0.16));
    painter.drawRoundedRect(track, kBarHeight / 2, kBarHeight / 2);
    if (fill_ <= 0) return;
    QRectF filled = track;
    filled.setWidth(std::max(kBarHeight, track.width() * fill_));
    painter.setBrush(nimbraGreen());
    painter.drawRoundedRect(filled, kBarHeight / 2, kBarHeight / 2);
  }

 private:
  double fill_ = 0;
};

// The export button: the share symbol in green on a 28 × 28 control-filled square; the whole
// square takes the click.
class ExportButton : public QAbstractButton {
 public:
  explicit ExportButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NimbraPalette palette = NimbraPalette::current();
    const QPainterPath shape = nimbraRoundedRect(QRectF(rect()), 7);
    painter.fillPath(shape, withOpacity(palette.controlFill(), isDown() ? 0.7 : 1.0));
    if (hasFocus() && window() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
      painter.setPen(QPen(withOpacity(nimbraGreen(), 0.9), 2.0));
      painter.drawPath(nimbraRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6));
    }
    paintNimbraSymbol(painter, QRectF(rect()), "square.and.arrow.up", 14, nimbraGreen());
  }
};

}  // namespace

CaptureFileCard::CaptureFileCard(QWidget* parent) : NimbraCard(parent, 12, false) {
  setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(15);
  title_ = new NimbraLabel(QString(), 15, QFont::DemiBold, &NimbraPalette::primaryText, this);
  column->addWidget(title_);

  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  auto* kind = new NimbraLabel(QStringLiteral("JSONL"), 12, QFont::Medium, &NimbraPalette::primaryText, this);
  kind->setFixedWidth(48);
  row->addWidget(kind, 0, Qt::AlignVCenter);
  bar_ = new FillBar(this);
  row->addWidget(bar_, 1, Qt::AlignVCenter);
  usage_ = new MonospacedLabel(11, &NimbraPalette::secondaryText, this);
  usage_->setFixedWidth(140);
  usage_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(usage_, 0, Qt::AlignVCenter);
  export_ = new ExportButton(this);
  row->addWidget(export_, 0, Qt::AlignVCenter);
  column->addLayout(row);
  column->addStretch(1);

  connect(export_, &QAbstractButton::clicked, this, &CaptureFileCard::exportClicked);
  refreshTexts();
}

void CaptureFileCard::setUsage(std::uint64_t jsonlBytes, std::int64_t limitMB) {
  bytes_ = jsonlBytes;
  limitMB_ = limitMB;
  fill_ = captureFileFill(jsonlBytes, limitMB);
  static_cast<FillBar*>(bar_)->setFill(fill_, captureFilePercent(jsonlBytes, limitMB));
  usage_->setText(captureFileUsageText(jsonlBytes, limitMB));
}

void CaptureFileCard::refreshTexts() {
  title_->setText(qt::localized("会话写入"));
  export_->setToolTip(qt::localized("导出 JSONL"));
  setNimbraAccessibleName(export_, qt::localized("导出 JSONL"));
  setUsage(bytes_, limitMB_);
}

QString CaptureFileCard::usageText() const { return usage_->text(); }

QString CaptureFileCard::title() const { return title_->text(); }

}  // namespace nimbra
