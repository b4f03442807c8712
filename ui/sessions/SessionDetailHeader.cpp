#include "ui/sessions/SessionDetailHeader.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "records/SaturatingAdd.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraBadge.h"
#include "ui/kit/NimbraByteCount.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraSymbolView.h"
#include "ui/sessions/SessionProtocolFilter.h"
#include "ui/sessions/SessionTimeText.h"
#include "ui/sessions/payload/DisplaySafeText.h"

namespace nimbra {

SessionDetailHeader::SessionDetailHeader(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 0, 18, 0);
  column->setSpacing(7);
  column->addStretch(1);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(9);
  titleLine->addWidget(new NimbraSymbolView("globe", 17, &NimbraPalette::primaryText, this), 0, Qt::AlignVCenter);
  address_ = new NimbraLabel(QString(), 19, QFont::Bold, &NimbraPalette::primaryText, this);
  address_->setSingleLineFit(1.0);
  address_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  titleLine->addWidget(address_, 0, Qt::AlignVCenter);
  protocol_ = new NimbraBadge(QString(), nimbraGreen(), this);
  titleLine->addWidget(protocol_, 0, Qt::AlignVCenter);
  plaintext_ = new NimbraBadge(QString(), nimbraCoral(), this);
  titleLine->addWidget(plaintext_, 0, Qt::AlignVCenter);
  titleLine->addStretch(1);
  column->addLayout(titleLine);
  summary_ = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, this);
  column->addWidget(summary_);
  column->addStretch(1);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void SessionDetailHeader::refresh(const CaptureSession& session) {
  address_->setText(displaySafeText(session.displayAddress()));
  protocol_->setTitle(displaySafeText(session.transportProtocol));
  plaintext_->setTitle(qt::localized("HTTPS 明文"));
  plaintext_->setVisible(sessionProtocolClass(session) == SessionProtocolClass::httpsPlaintext);
  const std::string language = currentInterfaceLanguageCode();
  summary_->setText(qt::localizedFormat("%@ 个片段 · %@ · %@", QString::number(session.eventCount),
                                        formatByteCount(saturatingAdd(session.uploadBytes, session.downloadBytes)),
                                        sessionDateTimeText(session.lastActivity, language)));
}

void SessionDetailHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const NimbraPalette palette = NimbraPalette::current();
  painter.fillRect(rect(), palette.raisedSurface());
  painter.fillRect(QRect(0, height() - 1, width(), 1), palette.border());
}

}  // namespace nimbra
