#include "ui/sessions/SessionListEmptyState.h"

#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraLogoView.h"
#include "ui/kit/NimbraParagraph.h"

namespace nimbra {

namespace {
constexpr int kLogoSize = 68;
constexpr int kMessageWidth = 320;
constexpr double kVerticalCentre = 0.4;
}  // namespace

SessionListEmptyState::SessionListEmptyState(QWidget* parent) : QWidget(parent) {
  stack_ = new QWidget(this);
  auto* column = new QVBoxLayout(stack_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* logo = new NimbraLogoView(kLogoSize, stack_);
  // The title names the state; the logo is decoration here.
  setNimbraAccessibleName(logo, QString());
  column->addWidget(logo, 0, Qt::AlignHCenter);
  title_ = new NimbraLabel(QString(), 16, QFont::DemiBold, &NimbraPalette::primaryText, stack_);
  title_->setAlignment(Qt::AlignCenter);
  column->addWidget(title_, 0, Qt::AlignHCenter);
  message_ = new NimbraParagraph(QString(), 12, QFont::Normal, &NimbraPalette::secondaryText, stack_);
  message_->setAlignment(Qt::AlignHCenter);
  message_->setMaximumTextWidth(kMessageWidth);
  column->addWidget(message_);
  refresh(false);
}

void SessionListEmptyState::refresh(bool isCaptureRunning) {
  title_->setText(qt::localized("暂无会话"));
  message_->setText(isCaptureRunning ? qt::localized("正在等待网络连接数据。")
                                     : qt::localized("点击左侧“开始抓包”后，会话会实时显示在这里。"));
  place();
}

QString SessionListEmptyState::message() const { return message_->text(); }

void SessionListEmptyState::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void SessionListEmptyState::place() {
  const int width = this->width();
  const int height = stack_->layout()->heightForWidth(width) > 0 ? stack_->layout()->heightForWidth(width)
                                                                 : stack_->sizeHint().height();
  const int centre = static_cast<int>(this->height() * kVerticalCentre);
  stack_->setGeometry(0, std::max(0, centre - height / 2), width, height);
}

}  // namespace nimbra
