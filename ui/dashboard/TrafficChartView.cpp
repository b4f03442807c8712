#include "ui/dashboard/TrafficChartView.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include "app/QtLocalized.h"
#include "localization/Localization.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraMotionTimer.h"

namespace nimbra {
namespace {

constexpr int kLabelPixelSize = 10;
constexpr double kLabelGap = 6;
constexpr double kTopInset = 7;
constexpr double kBottomBand = 18;
constexpr double kTrailingInset = 4;
constexpr double kGridWidth = 0.7;
constexpr double kDownloadLineWidth = 2.0;
constexpr double kUploadLineWidth = 1.8;

QLocale interfaceLocale() { return QLocale(QString::fromStdString(currentInterfaceLanguageCode())); }

QString axisValueText(double value) { return interfaceLocale().toString(value, 'f', 0); }

QString rateText(double bytesPerSecond) {
  QLocale locale = interfaceLocale();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(kilobytesPerSecond(bytesPerSecond), 'f', 1);
}

QPen linePen(const QColor& color, double width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setMiterLimit(10);
  return pen;
}

}  // namespace

TrafficChartView::TrafficChartView(Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler), frames_(new NimbraMotionTimer(this)) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(frames_, &NimbraMotionTimer::frame, this, &TrafficChartView::advanceTransition);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  setNimbraAccessible(this, QAccessible::Chart, QString());
  refreshTexts();
}

void TrafficChartView::setSamples(std::vector<TrafficSample> samples, bool allowMotion) {
  const std::optional<std::string> previousLast =
      samples_.empty() ? std::nullopt : std::optional<std::string>(samples_.back().id);
  const std::optional<std::string> newLast =
      samples.empty() ? std::nullopt : std::optional<std::string>(samples.back().id);
  const TrafficChartDomain shown = shownDomain();
  samples_ = std::move(samples);
  target_ = TrafficChartDomain::of(samples_);
  const bool newSample = newLast && previousLast && newLast != previousLast;
  if (newSample && allowMotion && isVisible()) {
    from_ = shown;
    transitionStart_ = scheduler_.now();
    setTransitionRunning(true);
  } else {
    setTransitionRunning(false);
  }
  refreshTexts();
  update();
}

void TrafficChartView::finishTransition() {
  if (!transitionRunning_) return;
  setTransitionRunning(false);
  update();
}

void TrafficChartView::setTransitionRunning(bool running) {
  transitionRunning_ = running;
  frames_->setMoving(running);
}

TrafficChartDomain TrafficChartView::shownDomain() const {
  if (!transitionRunning_) return target_;
  const double elapsed = std::chrono::duration<double>(scheduler_.now() - transitionStart_).count();
  return TrafficChartDomain::between(from_, target_, elapsed / std::chrono::duration<double>(kTransition).count());
}

void TrafficChartView::advanceTransition() {
  if (scheduler_.now() - transitionStart_ >= kTransition) setTransitionRunning(false);
  update();
}

void TrafficChartView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  setTransitionRunning(false);
}

double TrafficChartView::axisLabelWidth(double top) const {
  const std::string language = currentInterfaceLanguageCode();
  if (axisWidth_.top == top && axisWidth_.language == language) return axisWidth_.width;
  const QFontMetricsF metrics(nimbraFont(kLabelPixelSize));
  double labelWidth = 0;
  for (const double value : trafficAxisValues(top))
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(axisValueText(value)));
  axisWidth_ = {top, language, labelWidth};
  return labelWidth;
}

QRectF TrafficChartView::plotRect() const {
  const double left = std::ceil(axisLabelWidth(target_.top) + kLabelGap);
  return QRectF(left, kTopInset, std::max(1.0, width() - left - kTrailingInset),
                std::max(1.0, height() - kTopInset - kBottomBand));
}

const QPixmap& TrafficChartView::grid(const QRectF& plot, double top, double shownTop) {
  const QPixmap& behind = backdrop_.of(*this);
  const GridKey key{behind.cacheKey(), plot, top, shownTop, currentInterfaceLanguageCode()};
  if (!grid_.isNull() && key == gridKey_) return grid_;
  // Opaque, like the window's own surface, so the value labels are drawn as they would be there.
  QImage image = behind.toImage().convertToFormat(QImage::Format_RGB32);
  image.setDevicePixelRatio(behind.devicePixelRatio());
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  const QFont labelFont = nimbraFont(kLabelPixelSize);
  const QFontMetricsF metrics(labelFont);
  painter.setFont(labelFont);
  // The vertical axis: dashed grid lines with their values on the leading edge.
  QPen line(palette.border(), kGridWidth);
  line.setDashPattern({3.0 / kGridWidth, 3.0 / kGridWidth});
  line.setCapStyle(Qt::FlatCap);
  for (const double value : trafficAxisValues(top)) {
    const double y = plot.bottom() - value / shownTop * plot.height();
    if (y < plot.top() - 0.5) continue;
    painter.setPen(line);
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(palette.secondaryText());
    painter.drawText(QRectF(0, y - metrics.height() / 2, plot.left() - kLabelGap, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, axisValueText(value));
  }
  painter.end();
  grid_ = QPixmap::fromImage(std::move(image));
  gridKey_ = key;
  return grid_;
}

const QStaticText& TrafficChartView::minuteText(const QString& label) {
  const std::string language = currentInterfaceLanguageCode();
  // A few minutes are in view at a time; the labels of earlier ones go.
  if (language != minuteTextsLanguage_ || minuteTexts_.size() > 16) {
    minuteTexts_.clear();
    minuteTextsLanguage_ = language;
  }
  auto found = minuteTexts_.find(label);
  if (found != minuteTexts_.end()) return found->second;
  QStaticText text(label);
  text.setTextFormat(Qt::PlainText);
  text.prepare(QTransform(), nimbraFont(kLabelPixelSize));
  return minuteTexts_.emplace(label, std::move(text)).first->second;
}

void TrafficChartView::refreshTexts() {
  update();
  setNimbraAccessibleName(this, qt::localized("实时流量"));
  if (samples_.empty()) {
    setNimbraAccessibleDescription(this, QString());
    return;
  }
  const auto& last = samples_.back();
  setNimbraAccessibleDescription(this, qt::localized("上行（KB/s）") + QLatin1Char(' ') + rateText(last.uploadRate) +
                                           QStringLiteral(", ") + qt::localized("下行（KB/s）") + QLatin1Char(' ') +
                                           rateText(last.downloadRate));
}

void TrafficChartView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF plot = plotRect();
  const TrafficChartDomain domain = shownDomain();
  // The card, the grid and its values: one copy of a kept picture.
  painter.drawPixmap(QPointF(0, 0), grid(plot, target_.top, domain.top));
  if (samples_.empty()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();

  const double span = std::max(domain.last - domain.first, 1e-9);
  auto xOf = [&](const TrafficSample& sample) {
    return plot.left() + (timeIntervalSince1970(sample.date) - domain.first) / span * plot.width();
  };
  auto yOf = [&](double bytesPerSecond) {
    return plot.bottom() - kilobytesPerSecond(std::max(0.0, bytesPerSecond)) / domain.top * plot.height();
  };

  // The horizontal axis: a label under each whole minute, kept inside the widget.
  painter.setPen(palette.secondaryText());
  painter.setFont(nimbraFont(kLabelPixelSize));
  const QLocale locale = QLocale::system();
  for (const Date mark : minuteMarks(dateFromTimeIntervalSince1970(domain.first), dateFromTimeIntervalSince1970(domain.last))) {
    const QStaticText& label = minuteText(minuteLabel(mark, locale));
    const double labelWidth = label.size().width();
    const double x = plot.left() + (timeIntervalSince1970(mark) - domain.first) / span * plot.width();
    const double left = std::clamp(x - labelWidth / 2, 0.0, width() - labelWidth);
    painter.drawStaticText(QPointF(left, plot.bottom() + 3), label);
  }

  std::vector<QPointF> download, upload;
  download.reserve(samples_.size());
  upload.reserve(samples_.size());
  for (const auto& sample : samples_) {
    const double x = xOf(sample);
    download.emplace_back(x, yOf(sample.downloadRate));
    upload.emplace_back(x, yOf(sample.uploadRate));
  }
  // During a transition points slide in from beyond the edges; the plot keeps them inside.
  painter.setClipRect(plot.adjusted(0, -kDownloadLineWidth, 0, kDownloadLineWidth));

  auto fillArea = [&](const std::vector<QPointF>& points, const QColor& color, double opacity) {
    QLinearGradient gradient(QPointF(0, plot.top()), QPointF(0, plot.bottom()));
    gradient.setColorAt(0, withOpacity(color, opacity));
    gradient.setColorAt(1, withOpacity(color, 0.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(monotoneArea(points, plot.bottom()));
  };
  auto strokeLine = [&](const std::vector<QPointF>& points, const QColor& color, double lineWidth) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(linePen(color, lineWidth));
    if (points.size() == 1) {
      // A single sample is a point of its own.
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawEllipse(points.front(), lineWidth * 1.5, lineWidth * 1.5);
      return;
    }
    painter.drawPath(monotoneCurve(points));
  };
  fillArea(download, nimbraGreen(), 0.2);
  strokeLine(download, nimbraGreen(), kDownloadLineWidth);
  fillArea(upload, nimbraCoral(), 0.15);
  strokeLine(upload, nimbraCoral(), kUploadLineWidth);
}

}  // namespace nimbra
