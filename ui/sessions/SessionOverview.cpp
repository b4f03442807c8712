#include "ui/sessions/SessionOverview.h"

#include <array>
#include <functional>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "records/CaptureEvent.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraStatusDot.h"
#include "ui/kit/NimbraSymbolView.h"
#include "ui/sessions/SessionTimeText.h"
#include "ui/sessions/SessionsColors.h"
#include "ui/sessions/payload/DisplaySafeText.h"
#include "ui/sessions/payload/PayloadTextFocus.h"
#include "ui/sessions/payload/PayloadTextView.h"

namespace nimbra {

namespace {

constexpr std::string_view kQUICEncryptedCaptureType = "quic-encrypted";
constexpr int kRing = kPayloadFocusMargin;

// A value shown whole, in one colour, as one run.
PreparedText plainValue(const QString& text) {
  return PreparedText{text, {{0, static_cast<int>(text.size()), PayloadTextStyle{}}}};
}

// A selectable value: wraps anywhere within the column (addresses and ids have no blanks), one
// value a view (a line break in it breaks no line), in the colour `color` gives when laid out.
// A screen reader asked for the line reads the whole value, not the row the column cut it to.
PayloadTextView* valueView(const QFont& font, std::function<QColor()> color, QWidget* parent) {
  auto* view = new PayloadTextView(parent);
  view->setKeptControls(KeptControls::none);
  view->setReadByWrittenLines(true);
  view->setBaseFont(font);
  view->setLineSpacing(0);
  view->setStyleFormats([color = std::move(color)](const PayloadTextStyle&) {
    QTextCharFormat format;
    format.setForeground(color());
    return format;
  });
  return view;
}

// A selectable value on a tinted rounded capsule with a tinted outline; while the keyboard is in
// the value, the outline is the focus ring.
class OverviewBadge final : public QWidget {
 public:
  explicit OverviewBadge(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    text_ = valueView(nimbraFont(11, QFont::DemiBold), [this] { return tint_; }, this);
    text_->setWrapping(PayloadTextView::Wrapping::unwrapped);
    text_->setDrawsFocusRing(false);
    text_->installEventFilter(this);
    row->addWidget(text_);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  }
  PayloadTextView* text() const { return text_; }
  void setTint(const QColor& tint) {
    if (tint == tint_) return;
    tint_ = tint;
    text_->setStyleFormats([this](const PayloadTextStyle&) {
      QTextCharFormat format;
      format.setForeground(tint_);
      return format;
    });
    update();
  }
  const QColor& tint() const { return tint_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == text_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NimbraPalette palette = NimbraPalette::current();
    const QPainterPath shape = nimbraRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6);
    painter.fillPath(shape, withOpacity(tint_, palette.choose(0.16, 0.09)));
    if (nimbraShowsFocusRing(text_)) {
      paintNimbraFocusRing(painter, QRectF(rect()), kPayloadFocusRingRadius);
      return;
    }
    painter.setPen(QPen(withOpacity(tint_, palette.choose(0.48, 0.32)), 1.0));
    painter.drawPath(shape);
  }

 private:
  PayloadTextView* text_;
  QColor tint_;
};

}  // namespace

QColor captureTypeTint(std::string_view captureType, const NimbraPalette& palette) {
  if (captureType == to_string(CaptureType::httpsPlaintext)) return sessionSchemeGreen(palette);
  if (captureType == kQUICEncryptedCaptureType) return nimbraCoral();
  return palette.secondaryText();
}

SessionOverview::SessionOverview(QWidget* parent) : QWidget(parent) {
  // Inset 16, rows 18 apart, captions 4 or 6 above their values: every value view keeps the
  // focus ring's margin inside it, so the spaces next to the values give that much less and
  // the captions are set in as far.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16 - kRing, 16, 16 - kRing, 16 - kRing);
  column->setSpacing(18 - kRing);
  const auto row = [&](int spacing) {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(spacing - kRing);
    auto* caption = new NimbraLabel(QString(), 11, QFont::Medium, &NimbraPalette::secondaryText, this);
    caption->setContentsMargins(kRing, 0, kRing, 0);
    captions_.push_back(caption);
    stack->addWidget(caption);
    column->addLayout(stack);
    return stack;
  };
  const auto primaryText = [] { return NimbraPalette::current().primaryText(); };
  const auto sizeLine = [&](QVBoxLayout* stack, std::string_view symbol, NimbraSymbolView*& arrow,
                            PayloadTextView*& value, std::function<QColor()> color) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(kRing, 0, 0, 0);
    line->setSpacing(5 - kRing);
    arrow = new NimbraSymbolView(symbol, 10, nimbraFixedColor(nimbraCoral()), this);
    line->addWidget(arrow);
    value = valueView(nimbraFont(12, QFont::Normal), std::move(color), this);
    line->addWidget(value, 1);
    stack->addLayout(line);
  };
  const auto flagLine = [&](QVBoxLayout* stack, NimbraStatusDot*& dot, PayloadTextView*& value,
                            std::function<QColor()> color) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(kRing, 0, 0, 0);
    line->setSpacing(6 - kRing);
    dot = new NimbraStatusDot(6, this);
    line->addWidget(dot, 0, Qt::AlignVCenter);
    value = valueView(nimbraFont(12, QFont::Medium), std::move(color), this);
    line->addWidget(value, 1);
    stack->addLayout(line);
  };
  const auto badgeLine = [&](QVBoxLayout* stack, QWidget*& badge, PayloadTextView*& value) {
    auto* overviewBadge = new OverviewBadge(this);
    badge = overviewBadge;
    value = overviewBadge->text();
    auto* line = new QHBoxLayout;
    line->setContentsMargins(kRing, kRing, 0, kRing);
    line->addWidget(overviewBadge, 0, Qt::AlignLeft);
    stack->addLayout(line);
  };

  auto* addressRow = row(4);
  address_ = valueView(nimbraMonospacedFont(11), primaryText, this);
  addressRow->addWidget(address_);
  badgeLine(row(6), protocolBadge_, protocol_);
  badgeLine(row(6), captureTypeBadge_, captureType_);
  auto* sizeRow = row(6);
  sizeLine(sizeRow, "arrow.up", uploadArrow_, upload_, [] { return nimbraCoral(); });
  sizeLine(sizeRow, "arrow.down", downloadArrow_, download_, [] { return sessionSchemeGreen(NimbraPalette::current()); });
  auto* startRow = row(4);
  startTime_ = valueView(nimbraFont(12, QFont::Normal), primaryText, this);
  startRow->addWidget(startTime_);
  auto* idRow = row(4);
  id_ = valueView(nimbraMonospacedFont(11), primaryText, this);
  idRow->addWidget(id_);
  flagLine(row(6), truncatedDot_, truncated_, [this] { return truncatedColor(); });
  flagLine(row(6), decryptedDot_, decrypted_, [this] { return decryptedColor(); });
  column->addStretch(1);

  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, &SessionOverview::applyColors);
  retranslateCaptions();
}

void SessionOverview::retranslateCaptions() {
  const std::array<QString, 8> captions{qt::localized("远端地址"), qt::localized("协议"),    qt::localized("捕获类型"),
                                        qt::localized("大小"),     qt::localized("开始时间"), qt::localized("连接 ID"),
                                        qt::localized("是否截断"), qt::localized("HTTPS 解密")};
  for (std::size_t i = 0; i < captions_.size(); ++i) captions_[i]->setText(captions[i]);
  // A value is named by the caption above it, so landing on it does not read the value twice. The
  // two sizes under the one caption are told apart by the arrow beside each, which a screen reader
  // does not read: their names say which way.
  const std::array<QString, 9> names{captions[0], captions[1], captions[2], qt::localized("上行大小"),
                                     qt::localized("下行大小"), captions[4], captions[5], captions[6], captions[7]};
  const auto views = valueViews();
  for (std::size_t i = 0; i < views.size(); ++i) setNimbraAccessibleName(views[i], names[i]);
}

void SessionOverview::refresh(const CaptureSession& session) {
  retranslateCaptions();
  captureTypeValue_ = session.captureType;
  truncatedValue_ = session.truncated;
  decryptedValue_ = session.decrypted;
  // Captured values as captured: placeholders are drawn, and a copy gives what was captured.
  address_->setText(plainValue(capturedText(session.displayAddress())));
  protocol_->setText(plainValue(capturedText(session.transportProtocol).toUpper()));
  captureType_->setText(plainValue(capturedText(session.captureType).toUpper()));
  upload_->setText(plainValue(formatByteCount(session.uploadBytes)));
  download_->setText(plainValue(formatByteCount(session.downloadBytes)));
  startTime_->setText(plainValue(sessionDateTimeText(session.firstActivity, currentInterfaceLanguageCode())));
  id_->setText(plainValue(capturedText(session.id)));
  truncated_->setText(plainValue(session.truncated ? qt::localized("是") : qt::localized("否")));
  decrypted_->setText(plainValue(session.decrypted ? qt::localized("是") : qt::localized("否")));
  applyColors();
}

void SessionOverview::applyColors() {
  const NimbraPalette palette = NimbraPalette::current();
  // The value views take their colours when laid out, which a change of colour scheme does.
  static_cast<OverviewBadge*>(protocolBadge_)->setTint(sessionSchemeGreen(palette));
  static_cast<OverviewBadge*>(captureTypeBadge_)->setTint(captureTypeTint());
  uploadArrow_->setColorRole(nimbraFixedColor(nimbraCoral()));
  downloadArrow_->setColorRole(&sessionSchemeGreen);
  truncatedDot_->setColor(truncatedColor());
  decryptedDot_->setColor(decryptedColor());
}

std::vector<PayloadTextView*> SessionOverview::valueViews() const {
  return {address_, protocol_, captureType_, upload_, download_, startTime_, id_, truncated_, decrypted_};
}

QStringList SessionOverview::valueTexts() const {
  QStringList texts;
  for (const PayloadTextView* view : valueViews()) texts << view->shownText();
  return texts;
}

QColor SessionOverview::captureTypeTint() const {
  return nimbra::captureTypeTint(captureTypeValue_, NimbraPalette::current());
}

QColor SessionOverview::truncatedColor() const {
  return truncatedValue_ ? nimbraAmber() : NimbraPalette::current().secondaryText();
}

QColor SessionOverview::decryptedColor() const {
  const NimbraPalette palette = NimbraPalette::current();
  return decryptedValue_ ? sessionSchemeGreen(palette) : palette.secondaryText();
}

}  // namespace nimbra
