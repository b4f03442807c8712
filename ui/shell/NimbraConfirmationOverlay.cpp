#include "ui/shell/NimbraConfirmationOverlay.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraLogoView.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {
namespace {

constexpr double kCardRadius = 18;
constexpr double kShadowRadius = 28;
constexpr int kCardMargin = 24;

// The card proper: raised surface under a faint tint gradient, outlined in the tint.
class ConfirmationCard : public QWidget {
 public:
  ConfirmationCard(std::function<QColor()> tint, QWidget* parent) : QWidget(parent), tint_(std::move(tint)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NimbraPalette palette = NimbraPalette::current();
    const QColor tint = tint_();
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = nimbraRoundedRect(bounds, kCardRadius);
    painter.fillPath(shape, palette.floatingSurface());
    QLinearGradient wash(bounds.topLeft(), bounds.bottomRight());
    wash.setColorAt(0, withOpacity(tint, palette.choose(0.09, 0.06)));
    wash.setColorAt(1, withOpacity(tint, 0.0));
    painter.fillPath(shape, wash);
    // The divider under the header.
    if (divider_ > 0) painter.fillRect(QRectF(0, divider_, width(), 1), palette.border());
    painter.setPen(QPen(withOpacity(tint, 0.24), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
  }

 public:
  int divider_ = 0;

 private:
  std::function<QColor()> tint_;
};

// The logo on a washed circle with a thin green ring.
class LogoTile : public QWidget {
 public:
  explicit LogoTile(QWidget* parent) : QWidget(parent) {
    setFixedSize(78, 78);
    setNimbraAccessible(this, QAccessible::Graphic, QStringLiteral("Nimbra Zorve"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NimbraPalette palette = NimbraPalette::current();
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(palette.accentWash());
    painter.setPen(QPen(withOpacity(nimbraGreen(), 0.45), 1.0));
    painter.drawEllipse(circle);
    NimbraLogoView::paint(painter, QRectF(8, 8, 62, 62));
  }
};

}  // namespace

NimbraConfirmationOverlay::NimbraConfirmationOverlay(std::shared_ptr<const NimbraConfirmationContent> content,
                                                     std::function<void()> onCancel, std::function<void()> onConfirm,
                                                     bool showsCancelButton, QWidget* parent)
    : NimbraOverlay(parent), content_(std::move(content)), onCancel_(std::move(onCancel)), onConfirm_(std::move(onConfirm)) {
  auto tint = [content = content_] { return content->tint(); };
  auto* card = new ConfirmationCard(tint, this);
  card_ = card;
  card_->setFixedWidth(kCardWidth);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header: logo tile, eyebrow over title; the close button sits in its top-trailing corner.
  auto* header = new QWidget(card_);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(24, 22, 24, 22);
  headerRow->setSpacing(18);
  headerRow->addWidget(new LogoTile(header), 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(6);
  eyebrow_ = new NimbraLabel(QString(), 11, QFont::DemiBold, [tint](const NimbraPalette&) { return tint(); }, header);
  eyebrow_->setUppercase(1.1);
  title_ = new NimbraLabel(QString(), 22, QFont::DemiBold, &NimbraPalette::primaryText, header);
  title_->setWordWrap(true);
  titles->addWidget(eyebrow_);
  titles->addWidget(title_);
  headerRow->addLayout(titles, 1);
  // Room for the close button, which is laid over the header's trailing padding and beyond.
  headerRow->addSpacing(34);
  column->addWidget(header);
  close_ = new NimbraCircleButton("xmark", 34, 16, header);
  close_->setSymbolColor([tint](const NimbraPalette&) { return tint(); });
  close_->setFill([tint](const NimbraPalette&) { return withOpacity(tint(), 0.12); });
  close_->setOutline([tint](const NimbraPalette&) { return withOpacity(tint(), 0.24); });
  connect(close_, &QAbstractButton::clicked, this, &NimbraConfirmationOverlay::answerCancel);

  // Body: the message and, when there is one, the footnote.
  auto* body = new QWidget(card_);
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(24, 19, 24, 19);
  bodyColumn->setSpacing(9);
  message_ = new NimbraParagraph(QString(), 13, QFont::Normal,
                                 [](const NimbraPalette& palette) { return withOpacity(palette.primaryText(), 0.88); }, body);
  message_->setLineSpacing(4);
  bodyColumn->addWidget(message_);
  footnoteRow_ = new QWidget(body);
  auto* footnoteLine = new QHBoxLayout(footnoteRow_);
  footnoteLine->setContentsMargins(0, 0, 0, 0);
  footnoteLine->setSpacing(5);
  footnoteLine->addWidget(new NimbraSymbolView("lock.shield", 13, &NimbraPalette::secondaryText, footnoteRow_), 0,
                          Qt::AlignVCenter);
  footnote_ = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, footnoteRow_);
  footnote_->setWordWrap(true);
  footnoteLine->addWidget(footnote_, 1);
  bodyColumn->addWidget(footnoteRow_);
  column->addWidget(body);

  // Buttons at the trailing edge, the confirm button last.
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(24, 0, 24, 22);
  buttons->setSpacing(10);
  buttons->addStretch(1);
  if (showsCancelButton) {
    cancel_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), card_);
    connect(cancel_, &QAbstractButton::clicked, this, &NimbraConfirmationOverlay::answerCancel);
    buttons->addWidget(cancel_);
  }
  confirm_ = new NimbraButton(NimbraButton::Kind::primary, QString(), card_);
  connect(confirm_, &QAbstractButton::clicked, this, &NimbraConfirmationOverlay::answerConfirm);
  buttons->addWidget(confirm_);
  column->addLayout(buttons);

  setNimbraAccessible(card_, QAccessible::Dialog, QString());
  refreshTexts();
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  // Focus lands on the confirm button, so Tab walks the card's buttons and typing never reaches
  // a field of the page beneath.
  setFocusProxy(confirm_);
}

void NimbraConfirmationOverlay::refreshTexts() {
  eyebrow_->setText(content_->eyebrow());
  title_->setText(content_->title());
  message_->setText(content_->message());
  const QString footnote = content_->footnote();
  footnote_->setText(footnote);
  footnoteRow_->setVisible(!footnote.isEmpty());
  if (cancel_) cancel_->setText(content_->cancelTitle());
  confirm_->setText(content_->confirmTitle());
  confirm_->setTint(content_->tint());
  close_->setLabel(qt::localized("关闭"));
  setNimbraAccessibleName(card_, content_->title());
  setNimbraAccessibleDescription(card_, content_->message());
  layoutCard();
}

void NimbraConfirmationOverlay::layoutCard() {
  QLayout* layout = card_->layout();
  layout->activate();
  const int height = layout->hasHeightForWidth() ? layout->heightForWidth(kCardWidth) : layout->sizeHint().height();
  card_->setFixedHeight(height);
  card_->move((width() - kCardWidth) / 2, std::max(kCardMargin, (this->height() - height) / 2));
  layout->activate();
  // The close button: 22 below the card's top edge and 24 in from its trailing edge.
  close_->move(kCardWidth - 24 - close_->width(), 22);
  close_->raise();
  if (auto* header = close_->parentWidget()) static_cast<ConfirmationCard*>(card_)->divider_ = header->height();
  update();
}

void NimbraConfirmationOverlay::resizeEvent(QResizeEvent* event) {
  NimbraOverlay::resizeEvent(event);
  layoutCard();
}

void NimbraConfirmationOverlay::handleReturn() { answerConfirm(); }

void NimbraConfirmationOverlay::handleEscape() { answerCancel(); }

void NimbraConfirmationOverlay::answerCancel() {
  if (!isInteractive()) return;
  if (onCancel_) onCancel_();
}

void NimbraConfirmationOverlay::answerConfirm() {
  if (!isInteractive()) return;
  if (onConfirm_) onConfirm_();
}

void NimbraConfirmationOverlay::applyTransition(double progress, bool appearing) {
  transition_.apply(*card_, progress, appearing, [this] { layoutCard(); });
  update();
}

void NimbraConfirmationOverlay::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const bool dark = NimbraAppearance::instance().isDark();
  painter.setOpacity(transition_.progress());
  // Over the whole window: repainted under every frame of what moves beneath it.
  paintNimbraInBands(painter, event->region(), [&] {
    painter.fillRect(rect(), QColor(0, 0, 0, dark ? 112 : 46));
    transition_.paint(painter, *card_, kCardRadius, QColor(0, 0, 0, dark ? 97 : 41), kShadowRadius, QPointF(0, 12));
  });
}

}  // namespace nimbra
