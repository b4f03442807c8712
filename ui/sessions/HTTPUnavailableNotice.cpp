#include "ui/sessions/HTTPUnavailableNotice.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {

HTTPUnavailableNotice::HTTPUnavailableNotice(QWidget* parent) : NimbraCard(parent, 12, false) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(10);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(7);
  symbol_ = new NimbraSymbolView("exclamationmark.triangle", 15, &NimbraPalette::primaryText, this);
  title_ = new NimbraLabel(QString(), 15, QFont::DemiBold, &NimbraPalette::primaryText, this);
  titleLine->addWidget(symbol_, 0, Qt::AlignVCenter);
  titleLine->addWidget(title_, 1, Qt::AlignVCenter);
  column->addLayout(titleLine);
  message_ = new NimbraParagraph(QString(), 13, QFont::Normal, &NimbraPalette::secondaryText, this);
  column->addWidget(message_);
  settings_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  settings_->setTint(nimbraCoral());
  column->addWidget(settings_, 0, Qt::AlignLeft);
  connect(settings_, &QAbstractButton::clicked, this, &HTTPUnavailableNotice::openSettingsClicked);
}

void HTTPUnavailableNotice::refresh(const CaptureSession& session) {
  const bool redacted = session.hasRedactedPlaintext;
  const NimbraColorRole tone = redacted ? nimbraFixedColor(nimbraCoral()) : NimbraColorRole(&NimbraPalette::primaryText);
  symbol_->setColorRole(tone);
  title_->setColorRole(tone);
  title_->setText(QString::fromStdString(session.httpUnavailableTitle()));
  message_->setText(QString::fromStdString(session.httpUnavailableMessage()));
  settings_->setText(qt::localized("前往设置"));
  settings_->setVisible(redacted);
}

}  // namespace nimbra
