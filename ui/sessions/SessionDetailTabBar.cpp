#include "ui/sessions/SessionDetailTabBar.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "app/QtLocalized.h"
#include "localization/Localization.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/sessions/SessionsColors.h"

namespace nimbra {

namespace {
constexpr int kFontSize = 13;
constexpr int kHorizontalPadding = 20;
constexpr int kButtonHeight = 32;
}  // namespace

SessionDetailTabButton::SessionDetailTabButton(SessionDetailTab tab, QWidget* parent)
    : QAbstractButton(parent), tab_(tab) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setNimbraAccessiblePageTab(this);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  connect(&NimbraAppearance::instance(), &NimbraAppearance::fontsChanged, this, &QWidget::updateGeometry);
  retranslate();
}

void SessionDetailTabButton::setSelected(bool selected) {
  if (selected == isChecked()) return;
  setChecked(selected);
  update();
}

void SessionDetailTabButton::retranslate() {
  // The tab's raw value is its label key.
  setText(QString::fromStdString(localized(to_string(tab_))));
  updateGeometry();
}

QSize SessionDetailTabButton::sizeHint() const {
  const double textWidth = QFontMetricsF(nimbraFont(kFontSize, QFont::DemiBold)).horizontalAdvance(text());
  return QSize(static_cast<int>(std::ceil(textWidth)) + 2 * kHorizontalPadding, kButtonHeight);
}

void SessionDetailTabButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const NimbraPalette palette = NimbraPalette::current();
  const QPainterPath shape = nimbraRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7);
  if (isChecked()) {
    painter.fillPath(shape, withOpacity(nimbraCoral(), palette.choose(0.2, 0.13)));
    painter.setPen(QPen(withOpacity(nimbraCoral(), 0.55), 1.0));
    painter.drawPath(shape);
  }
  if (hasFocus() && window() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    painter.setPen(QPen(withOpacity(nimbraGreen(), 0.9), 2.0));
    painter.drawPath(nimbraRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6));
  }
  painter.setFont(nimbraFont(kFontSize, QFont::DemiBold));
  painter.setPen(isChecked() ? sessionDetailAccent(palette) : palette.secondaryText());
  painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

SessionDetailTabBar::SessionDetailTabBar(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(3, 3, 3, 3);
  row->setSpacing(4);
  setNimbraAccessible(this, QAccessible::PageTabList, qt::localized("会话详情"));
  for (const auto tab : kAllSessionDetailTabs) {
    auto* button = new SessionDetailTabButton(tab, this);
    buttons_[static_cast<std::size_t>(tab)] = button;
    row->addWidget(button);
    connect(button, &QAbstractButton::clicked, this, [this, tab] { emit tabClicked(tab); });
  }
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void SessionDetailTabBar::refresh(SessionDetailTab selected) {
  setNimbraAccessibleName(this, qt::localized("会话详情"));
  for (auto* button : buttons_) {
    button->retranslate();
    button->setSelected(button->tab() == selected);
  }
}

void SessionDetailTabBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(nimbraRoundedRect(QRectF(rect()), 9), NimbraPalette::current().controlFill());
}

}  // namespace nimbra
