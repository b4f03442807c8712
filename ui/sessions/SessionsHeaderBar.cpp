#include "ui/sessions/SessionsHeaderBar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/QtLocalized.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/sessions/SessionSearchField.h"

namespace nimbra {

SessionsHeaderBar::SessionsHeaderBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 28, 18, 0);
  row->setSpacing(12);
  search_ = new SessionSearchField(this);
  pause_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  export_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  export_->setSymbol("doc.text");
  clear_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), this);
  clear_->setSymbol("trash");
  clear_->setTint(nimbraCoral());
  row->addWidget(search_, 0, Qt::AlignVCenter);
  row->addWidget(pause_, 0, Qt::AlignVCenter);
  row->addWidget(export_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(clear_, 0, Qt::AlignVCenter);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  refresh(false, false);
}

void SessionsHeaderBar::refresh(bool isCapturePaused, bool isConnected) {
  pause_->setText(isCapturePaused ? qt::localized("继续写入") : qt::localized("暂停写入"));
  pause_->setSymbol(isCapturePaused ? "play.fill" : "pause.fill");
  pause_->setToolTip(isConnected ? qt::localized("暂停或继续写入抓包文件") : qt::localized("请先开始抓包"));
  export_->setText(qt::localized("导出 JSONL"));
  clear_->setText(qt::localized("清空"));
}

void SessionsHeaderBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const NimbraPalette palette = NimbraPalette::current();
  painter.fillRect(rect(), palette.raisedSurface());
  painter.fillRect(QRect(0, height() - 1, width(), 1), palette.border());
}

}  // namespace nimbra
