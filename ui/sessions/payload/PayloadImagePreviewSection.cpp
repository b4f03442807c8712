#include "ui/sessions/payload/PayloadImagePreviewSection.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/QtLocalized.h"
#include "records/CaptureSession.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraSymbolView.h"
#include "ui/sessions/payload/Checkerboard.h"
#include "ui/sessions/payload/DisplaySafeText.h"
#include "ui/sessions/payload/NimbraAnimatedImageView.h"
#include "ui/sessions/payload/PayloadCapsule.h"
#include "ui/sessions/payload/PayloadTintedBox.h"
#include "ui/sessions/payload/PayloadTextColors.h"

namespace nimbra {

namespace {

using Outcome = DecodedPayloadImage::Outcome;

constexpr int kImageInset = 12;

PayloadCapsule::Look badgeLook() {
  PayloadCapsule::Look look;
  look.height = 25;
  look.horizontalPadding = 9;
  look.fontSize = 11;
  look.weight = QFont::DemiBold;
  look.symbolSize = 12;
  look.spacing = 5;
  return look;
}

PayloadCapsule::Look captionLook() {
  PayloadCapsule::Look look;
  look.height = 16;
  look.horizontalPadding = 0;
  look.fontSize = 11;
  look.weight = QFont::Normal;
  look.monospaced = true;
  return look;
}

// The picture's frame: the checkerboard clipped to a rounded rectangle with a border, the image
// inset 12 pixels on every side, and a note in the middle when there is no picture to show.
class ImageFrame final : public QWidget {
 public:
  explicit ImageFrame(QWidget* parent) : QWidget(parent) {
    connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  }
  QWidget* image = nullptr;
  QWidget* note = nullptr;

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (image) image->setGeometry(rect().adjusted(kImageInset, kImageInset, -kImageInset, -kImageInset));
    if (note) note->setGeometry(rect().adjusted(kImageInset, kImageInset, -kImageInset, -kImageInset));
  }
  void paintEvent(QPaintEvent*) override {
    const NimbraPalette palette = NimbraAppearance::instance().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = nimbraRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9);
    painter.save();
    painter.setClipPath(shape);
    paintCheckerboard(painter, rect(), palette.isDark());
    painter.restore();
    painter.setPen(QPen(palette.border(), 1));
    painter.drawPath(shape);
  }
};

}  // namespace

double PayloadImagePreviewSection::frameHeight(const DecodedPayloadImage& decoded) {
  if (decoded.outcome != Outcome::decoded || !decoded.size.isValid()) return 240;
  const double width = decoded.size.width(), height = decoded.size.height();
  if (width <= 0 || height <= 0) return 240;
  return std::clamp(260.0 * height / width, 190.0, 320.0);
}

QString PayloadImagePreviewSection::incompleteCaptureWarning() {
  const QString cap = formatByteCount(static_cast<std::int64_t>(CaptureSession::kPlaintextStreamLimitBytes));
  return qt::localizedFormat(
      "图片数据未完整捕获，当前预览可能出现灰块、缺边或无法解码。请重新抓取；超过 %@ 的单个 HTTPS 正文仍只保留前 %@。", cap,
      cap);
}

PayloadImagePreviewSection::PayloadImagePreviewSection(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* badges = new QHBoxLayout;
  badges->setSpacing(8);
  formatBadge_ = new PayloadCapsule(badgeLook(), this);
  formatBadge_->setSymbol("photo");
  animatedBadge_ = new PayloadCapsule(badgeLook(), this);
  animatedBadge_->setForeground(nimbraFixedColor(nimbraCoral()));
  animatedBadge_->setBackground([](const NimbraPalette& p) { return withOpacity(nimbraCoral(), p.choose(0.16, 0.09)); });
  base64Badge_ = new PayloadCapsule(badgeLook(), this);
  base64Badge_->setForeground(&NimbraPalette::secondaryText);
  base64Badge_->setBackground(&NimbraPalette::controlFill);
  auto* size = new PayloadCapsule(captionLook(), this);
  size->setForeground(&NimbraPalette::secondaryText);
  auto* bytes = new PayloadCapsule(captionLook(), this);
  bytes->setForeground(&NimbraPalette::secondaryText);
  sizeCapsule_ = size;
  byteCountCapsule_ = bytes;
  badges->addWidget(formatBadge_);
  badges->addWidget(animatedBadge_);
  badges->addWidget(base64Badge_);
  badges->addStretch(1);
  badges->addWidget(size);
  badges->addWidget(bytes);
  column->addLayout(badges);

  warning_ = new PayloadTintedBox(
      8, [](const NimbraPalette& p) { return withOpacity(nimbraCoral(), p.choose(0.14, 0.07)); }, this);
  auto* warningRow = new QHBoxLayout(warning_);
  warningRow->setContentsMargins(10, 8, 10, 8);
  warningRow->setSpacing(6);
  auto* symbol = new NimbraSymbolView("exclamationmark.triangle.fill", 12, nimbraFixedColor(nimbraCoral()), warning_);
  warningRow->addWidget(symbol, 0, Qt::AlignTop);
  warningText_ = new NimbraParagraph(QString(), 11, QFont::Medium, nimbraFixedColor(nimbraCoral()), warning_);
  warningRow->addWidget(warningText_, 1);
  column->addWidget(warning_);

  auto* frame = new ImageFrame(this);
  imageView_ = new NimbraAnimatedImageView(frame);
  setNimbraAccessible(imageView_, QAccessible::Graphic, QString());
  unavailable_ = new NimbraParagraph(QString(), 12, QFont::Medium, &NimbraPalette::secondaryText, frame);
  unavailable_->setAlignment(Qt::AlignCenter);
  frame->image = imageView_;
  frame->note = unavailable_;
  frame_ = frame;
  column->addWidget(frame_);

  decodingNote_ = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, this);
  column->addWidget(decodingNote_);

  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, [this] { refreshTexts(); });
}

void PayloadImagePreviewSection::setPreview(const NimbraHTTPImagePreview& preview, const DecodedPayloadImage& decoded,
                                            const DetailPayload& payload) {
  preview_ = preview;
  decoded_ = decoded;
  accent_ = payload.accent;
  partial_ = payload.content.isPartialBody();
  imageView_->setImage(QByteArray(reinterpret_cast<const char*>(preview.data.data()),
                                  static_cast<qsizetype>(preview.data.size())),
                       decoded);
  frame_->setFixedHeight(static_cast<int>(std::round(frameHeight(decoded))));
  refreshTexts();
}

void PayloadImagePreviewSection::retranslate() { refreshTexts(); }

void PayloadImagePreviewSection::refreshTexts() {
  const QColor accent = payloadAccentColor(accent_);
  formatBadge_->setText(QString::fromStdString(preview_.formatName));
  formatBadge_->setForeground(nimbraFixedColor(accent));
  formatBadge_->setBackground([accent](const NimbraPalette& p) { return withOpacity(accent, p.choose(0.16, 0.09)); });
  animatedBadge_->setText(qt::localized("动画"));
  animatedBadge_->setVisible(preview_.formatName == "GIF");
  base64Badge_->setText(qt::localized("Base64 解码"));
  base64Badge_->setVisible(preview_.wasBase64Encoded);

  const bool decoded = decoded_.outcome == Outcome::decoded && decoded_.size.isValid();
  sizeCapsule_->setVisible(decoded);
  if (decoded) {
    sizeCapsule_->setText(QStringLiteral("%1 × %2")
                              .arg(std::max(1, decoded_.size.width()))
                              .arg(std::max(1, decoded_.size.height())));
  }
  byteCountCapsule_->setText(formatByteCount(static_cast<std::int64_t>(preview_.data.size())));
  setNimbraAccessibleName(imageView_, QString::fromStdString(preview_.formatName) +
                                          (decoded ? QStringLiteral(" ") + sizeCapsule_->text() : QString()));

  warning_->setVisible(partial_);
  warningText_->setText(incompleteCaptureWarning());

  QString note;
  switch (decoded_.outcome) {
    case Outcome::decoded: break;
    case Outcome::undecodable: note = qt::localized("此图片格式无法在这里预览"); break;
    case Outcome::tooLarge: note = qt::localized("图片尺寸过大，未生成预览"); break;
    case Outcome::externalReferences: note = qt::localized("SVG 引用了外部资源，为安全起见未预览"); break;
  }
  unavailable_->setText(note);
  unavailable_->setVisible(!note.isEmpty());

  QStringList codings;
  for (const auto& coding : preview_.contentEncodings) codings << displaySafeText(coding);
  decodingNote_->setText(qt::localized("已自动解压 ") + codings.join(QStringLiteral(" + ")));
  decodingNote_->setVisible(!codings.isEmpty());
}

bool PayloadImagePreviewSection::showsWarning() const { return !warning_->isHidden(); }
bool PayloadImagePreviewSection::showsAnimatedBadge() const { return !animatedBadge_->isHidden(); }
QString PayloadImagePreviewSection::sizeText() const { return sizeCapsule_->isHidden() ? QString() : sizeCapsule_->text(); }
QString PayloadImagePreviewSection::decodingNote() const {
  return decodingNote_->isHidden() ? QString() : decodingNote_->text();
}
QString PayloadImagePreviewSection::unavailableNote() const {
  return unavailable_->isHidden() ? QString() : unavailable_->text();
}

}  // namespace nimbra
