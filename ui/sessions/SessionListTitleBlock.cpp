#include "ui/sessions/SessionListTitleBlock.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/sessions/SessionFilterButton.h"
#include "ui/sessions/core/SessionProtocolFilter.h"
#include "ui/sessions/SessionsColors.h"
#include "ui/sessions/payload/PayloadProgressIndicator.h"

namespace nimbra {

namespace {
constexpr int kMinimumFilterGap = 6;
}  // namespace

SessionListTitleBlock::SessionListTitleBlock(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 10, 16, 10);
  column->setSpacing(10);
  column->addStretch(1);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(10);
  title_ = new NimbraLabel(QString(), 20, QFont::Bold, &NimbraPalette::primaryText, this);
  count_ = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, this);
  busy_ = new PayloadProgressIndicator(this);
  busy_->setFixedSize(12, 12);
  busy_->setVisible(false);
  titleRow->addWidget(title_, 0, Qt::AlignBaseline);
  titleRow->addWidget(count_, 0, Qt::AlignBaseline);
  titleRow->addWidget(busy_, 0, Qt::AlignVCenter);
  titleRow->addStretch(1);
  column->addLayout(titleRow);

  // The filters under a parent of their own: a screen reader places a radio button among its
  // parent's children, and the title, the count and the spinner beside them are none of the four.
  auto* filterGroup = new QWidget(this);
  filterGroup->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* filterBar = new QHBoxLayout(filterGroup);
  filterBar->setContentsMargins(0, 0, 0, 0);
  filterBar->setSpacing(0);
  for (std::size_t i = 0; i < kSessionProtocolFilters.size(); ++i) {
    const std::string_view filter = kSessionProtocolFilters[i];
    auto* button = new SessionFilterButton(filter, filterGroup);
    connect(button, &QAbstractButton::clicked, this, [this, filter] { emit protocolFilterClicked(filter); });
    filters_[i] = button;
    filterBar->addWidget(button);
    if (i + 1 < kSessionProtocolFilters.size())
      filterBar->addSpacerItem(new QSpacerItem(kMinimumFilterGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  }
  column->addWidget(filterGroup);
  column->addStretch(1);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, [this] {
    busy_->setTint(NimbraPalette::current().secondaryText());
    update();
  });
  busy_->setTint(NimbraPalette::current().secondaryText());
}

void SessionListTitleBlock::refresh(std::size_t count, bool hasSearchQuery, bool isFiltering,
                                    std::string_view protocolFilter) {
  title_->setText(qt::localized("会话"));
  // Plain digits in every language: no grouping separator.
  const QString number = QString::number(count);
  // A count of one has its own key, so languages with a singular read it in the singular.
  if (hasSearchQuery) count_->setText(qt::localizedFormat(count == 1 ? "1 个搜索结果" : "%@ 个搜索结果", number));
  else count_->setText(qt::localizedFormat(count == 1 ? "1 个连接" : "%@ 个连接", number));
  count_->setColorRole(hasSearchQuery ? NimbraColorRole(&sessionSearchMatchColor)
                                      : NimbraColorRole(&NimbraPalette::secondaryText));
  busy_->setVisible(isFiltering);
  setNimbraAccessibleName(busy_, qt::localized("正在搜索会话…"));
  for (auto* button : filters_) {
    button->retranslate();
    button->setSelected(button->filter() == protocolFilter);
  }
}

void SessionListTitleBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), NimbraPalette::current().raisedSurface());
}

}  // namespace nimbra
