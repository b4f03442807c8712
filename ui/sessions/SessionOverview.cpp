#include "ui/sessions/SessionOverview.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "records/CaptureEvent.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraStatusDot.h"
#include "ui/kit/NimbraSymbolView.h"
#include "ui/sessions/SessionTimeText.h"
#include "ui/sessions/SessionsColors.h"
#include "ui/sessions/payload/DisplaySafeText.h"

namespace nimbra {

namespace {

constexpr std::string_view kQUICEncryptedCaptureType = "quic-encrypted";

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

// A value that wraps anywhere (addresses and ids have no spaces) and can be selected; exactly as
// tall as its lines.
class WrappedValueText final : public QTextEdit {
 public:
  explicit WrappedValueText(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFont(nimbraMonospacedFont(11));
  }

  void setValue(const QString& text) {
    if (toPlainText() == text) return;
    setPlainText(text);
    setAccessibleName(text);
    updateGeometry();
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    QTextDocument measure;
    measure.setDocumentMargin(0);
    measure.setDefaultFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    measure.setDefaultTextOption(option);
    measure.setPlainText(toPlainText());
    measure.setTextWidth(std::max(1, width));
    return static_cast<int>(std::ceil(measure.size().height()));
  }
  QSize sizeHint() const override { return {200, heightForWidth(width() > 0 ? width() : 198)}; }
  QSize minimumSizeHint() const override { return {40, heightForWidth(width() > 0 ? width() : 198)}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTextEdit::resizeEvent(event);
    updateGeometry();
  }
};

QLabel* valueLabel(int pixelSize, QFont::Weight weight, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setFont(nimbraFont(pixelSize, weight));
  label->setWordWrap(true);
  return label;
}

// A selectable value on a tinted rounded capsule with a tinted outline.
class OverviewBadge final : public QLabel {
 public:
  explicit OverviewBadge(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFont(nimbraFont(11, QFont::DemiBold));
    setContentsMargins(8, 4, 8, 4);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  }
  void setTint(const QColor& tint) {
    if (tint == tint_) return;
    tint_ = tint;
    setTextColor(this, tint);
    update();
  }
  const QColor& tint() const { return tint_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      const NimbraPalette palette = NimbraPalette::current();
      const QPainterPath shape = nimbraRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6);
      painter.fillPath(shape, withOpacity(tint_, palette.choose(0.16, 0.09)));
      painter.setPen(QPen(withOpacity(tint_, palette.choose(0.48, 0.32)), 1.0));
      painter.drawPath(shape);
    }
    QLabel::paintEvent(event);
  }

 private:
  QColor tint_;
};

}  // namespace

QColor captureTypeTint(std::string_view captureType, const NimbraPalette& palette) {
  if (captureType == to_string(CaptureType::httpsPlaintext)) return sessionSchemeGreen(palette);
  if (captureType == kQUICEncryptedCaptureType) return nimbraCoral();
  return palette.secondaryText();
}

SessionOverview::SessionOverview(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(18);
  const auto row = [&](int spacing) {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(spacing);
    auto* caption = new NimbraLabel(QString(), 11, QFont::Medium, &NimbraPalette::secondaryText, this);
    captions_.push_back(caption);
    stack->addWidget(caption);
    column->addLayout(stack);
    return stack;
  };
  const auto sizeLine = [&](QVBoxLayout* stack, std::string_view symbol, NimbraSymbolView*& arrow, QLabel*& label) {
    auto* line = new QHBoxLayout;
    line->setSpacing(5);
    arrow = new NimbraSymbolView(symbol, 10, nimbraFixedColor(nimbraCoral()), this);
    line->addWidget(arrow);
    label = valueLabel(12, QFont::Normal, this);
    line->addWidget(label, 1);
    stack->addLayout(line);
  };
  const auto flagLine = [&](QVBoxLayout* stack, NimbraStatusDot*& dot, QLabel*& label) {
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    dot = new NimbraStatusDot(6, this);
    line->addWidget(dot, 0, Qt::AlignVCenter);
    label = valueLabel(12, QFont::Medium, this);
    line->addWidget(label, 1);
    stack->addLayout(line);
  };

  auto* addressRow = row(4);
  address_ = new WrappedValueText(this);
  addressRow->addWidget(address_);
  auto* protocolRow = row(6);
  protocol_ = new OverviewBadge(this);
  protocolRow->addWidget(protocol_, 0, Qt::AlignLeft);
  auto* captureTypeRow = row(6);
  captureType_ = new OverviewBadge(this);
  captureTypeRow->addWidget(captureType_, 0, Qt::AlignLeft);
  auto* sizeRow = row(6);
  sizeLine(sizeRow, "arrow.up", uploadArrow_, upload_);
  sizeLine(sizeRow, "arrow.down", downloadArrow_, download_);
  auto* startRow = row(4);
  startTime_ = valueLabel(12, QFont::Normal, this);
  startRow->addWidget(startTime_);
  auto* idRow = row(4);
  id_ = new WrappedValueText(this);
  idRow->addWidget(id_);
  auto* truncatedRow = row(6);
  flagLine(truncatedRow, truncatedDot_, truncated_);
  auto* decryptedRow = row(6);
  flagLine(decryptedRow, decryptedDot_, decrypted_);
  column->addStretch(1);

  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, &SessionOverview::applyColors);
  retranslateCaptions();
}

void SessionOverview::retranslateCaptions() {
  const std::array<QString, 8> captions{qt::localized("远端地址"), qt::localized("协议"),    qt::localized("捕获类型"),
                                        qt::localized("大小"),     qt::localized("开始时间"), qt::localized("连接 ID"),
                                        qt::localized("是否截断"), qt::localized("HTTPS 解密")};
  for (std::size_t i = 0; i < captions_.size(); ++i) captions_[i]->setText(captions[i]);
}

void SessionOverview::refresh(const CaptureSession& session) {
  retranslateCaptions();
  captureTypeValue_ = session.captureType;
  truncatedValue_ = session.truncated;
  decryptedValue_ = session.decrypted;
  static_cast<WrappedValueText*>(address_)->setValue(displaySafeText(session.displayAddress()));
  protocol_->setText(displaySafeText(session.transportProtocol).toUpper());
  captureType_->setText(displaySafeText(session.captureType).toUpper());
  upload_->setText(formatByteCount(session.uploadBytes));
  download_->setText(formatByteCount(session.downloadBytes));
  startTime_->setText(sessionDateTimeText(session.firstActivity, currentInterfaceLanguageCode()));
  static_cast<WrappedValueText*>(id_)->setValue(displaySafeText(session.id));
  truncated_->setText(session.truncated ? qt::localized("是") : qt::localized("否"));
  decrypted_->setText(session.decrypted ? qt::localized("是") : qt::localized("否"));
  applyColors();
}

void SessionOverview::applyColors() {
  const NimbraPalette palette = NimbraPalette::current();
  setTextColor(address_, palette.primaryText());
  setTextColor(id_, palette.primaryText());
  setTextColor(startTime_, palette.primaryText());
  static_cast<OverviewBadge*>(protocol_)->setTint(sessionSchemeGreen(palette));
  static_cast<OverviewBadge*>(captureType_)->setTint(captureTypeTint());
  setTextColor(upload_, nimbraCoral());
  setTextColor(download_, sessionSchemeGreen(palette));
  uploadArrow_->setColorRole(nimbraFixedColor(nimbraCoral()));
  downloadArrow_->setColorRole(&sessionSchemeGreen);
  setTextColor(truncated_, truncatedColor());
  truncatedDot_->setColor(truncatedColor());
  setTextColor(decrypted_, decryptedColor());
  decryptedDot_->setColor(decryptedColor());
}

QStringList SessionOverview::valueTexts() const {
  return {address_->toPlainText(), protocol_->text(),   captureType_->text(), upload_->text(), download_->text(),
          startTime_->text(),      id_->toPlainText(), truncated_->text(),   decrypted_->text()};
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
