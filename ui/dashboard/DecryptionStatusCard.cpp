#include "ui/dashboard/DecryptionStatusCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {

DecryptionStatusCard::DecryptionStatusCard(QWidget* parent) : QAbstractButton(parent) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 20, 20, 20);
  row->setSpacing(16);

  // The tile: the lock on a pale green rounded square.
  auto* tile = new QWidget(this);
  tile->setFixedSize(52, 52);
  tile->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* tileLayout = new QHBoxLayout(tile);
  tileLayout->setContentsMargins(0, 0, 0, 0);
  icon_ = new NimbraSymbolView("lock.fill", 24, nimbraFixedColor(nimbraDeepGreen()), tile);
  icon_->setFrameSize(QSize(52, 52));
  tileLayout->addWidget(icon_);
  row->addWidget(tile, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(5);
  title_ = new NimbraLabel(QString(), 16, QFont::DemiBold, &NimbraPalette::primaryText, this);
  title_->setSingleLineFit(0.75);
  detail_ = new NimbraLabel(QString(), 12, QFont::Normal, &NimbraPalette::secondaryText, this);
  // Longer languages need a second line; the card is tall enough for it.
  detail_->setWordWrap(true);
  texts->addStretch(1);
  texts->addWidget(title_);
  texts->addWidget(detail_);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  auto* chevron = new NimbraSymbolView("chevron.right", 16, &NimbraPalette::secondaryText, this);
  row->addWidget(chevron, 0, Qt::AlignVCenter);

  // Every part of the card takes the card's click.
  for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  setDecryptionEnabled(false);
}

void DecryptionStatusCard::setDecryptionEnabled(bool enabled) {
  enabled_ = enabled;
  icon_->setSymbol(enabled ? "lock.open.fill" : "lock.fill");
  title_->setText(enabled ? qt::localized("HTTPS 解密已开启") : qt::localized("HTTPS 解密已关闭"));
  detail_->setText(enabled ? qt::localized("仅处理已授权流量") : qt::localized("只记录加密连接元数据"));
  setNimbraAccessibleName(this, title_->text());
  setNimbraAccessibleDescription(this, detail_->text());
}

std::string DecryptionStatusCard::symbol() const { return icon_->symbol(); }

QString DecryptionStatusCard::title() const { return title_->text(); }

QString DecryptionStatusCard::detail() const { return detail_->text(); }

void DecryptionStatusCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  paintNimbraCard(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, false, palette);
  const QRectF tile(20, (height() - 52) / 2.0, 52, 52);
  painter.fillPath(nimbraRoundedRect(tile, 10), withOpacity(nimbraGreen(), 0.12));
  if (hasFocus() && window() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    painter.setPen(QPen(withOpacity(nimbraGreen(), 0.9), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(nimbraRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11));
  }
}

}  // namespace nimbra
