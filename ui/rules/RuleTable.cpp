#include "ui/rules/RuleTable.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraEmptyState.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/rules/RulePageStyle.h"
#include "ui/rules/RuleRowsView.h"

namespace nimbra {
namespace {

constexpr std::string_view kColumnTitles[] = {localizationKey("顺序"), localizationKey("匹配条件"),
                                             localizationKey("操作"), localizationKey("状态")};

// The 36-high row of column titles on `surface`, with a divider along its bottom edge.
class RuleTableHeader : public QWidget {
 public:
  RuleTableHeader(QWidget* card, QWidget* parent) : QWidget(parent), card_(card) {
    setFixedHeight(36);
    connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const NimbraPalette palette = NimbraPalette::current();
    fillInsideCard(painter, this, card_, RuleTable::kRadius, QRectF(rect()), palette.surface());
    paintRuleDivider(painter, QRectF(rect()), palette);
  }

 private:
  QWidget* card_;
};

}  // namespace

RuleTable::RuleTable(Scheduler& scheduler, QWidget* parent) : NimbraCard(parent, kRadius, false) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new RuleTableHeader(this, this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(RuleRow::kInset, 0, RuleRow::kInset, 0);
  headerRow->setSpacing(RuleRow::kSpacing);
  const int widths[] = {RuleRow::kOrderWidth, 0, RuleRow::kActionWidth, RuleRow::kStatusWidth};
  for (int i = 0; i < 4; ++i) {
    auto* title = new NimbraLabel(QString(), 11, QFont::Medium, &NimbraPalette::secondaryText, header);
    if (widths[i]) title->setFixedWidth(widths[i]);
    headerRow->addWidget(title, widths[i] ? 0 : 1);
    titles_.push_back(title);
  }
  column->addWidget(header);

  auto* body = new QWidget(this);
  body->setFixedHeight(kRowsHeight);
  stack_ = new QStackedLayout(body);
  rows_ = new RuleRowsView(scheduler, body);
  empty_ = new NimbraEmptyState("list.bullet.rectangle", QString(), QString(), body);
  stack_->addWidget(rows_);
  stack_->addWidget(empty_);
  column->addWidget(body);
}

bool RuleTable::isShowingEmptyState() const { return stack_->currentWidget() == empty_; }

void RuleTable::refresh(std::vector<RuleRow::Content> rows, const QString& setTitle) {
  for (std::size_t i = 0; i < titles_.size(); ++i) titles_[i]->setText(qt::localized(kColumnTitles[i]));
  empty_->setTitle(qt::localized("当前规则集没有规则"));
  empty_->setMessage(qt::localized("点击右上角“新建规则”，创建与此规则集对应的规则。"));
  stack_->setCurrentWidget(rows.empty() ? static_cast<QWidget*>(empty_) : static_cast<QWidget*>(rows_));
  setNimbraAccessibleName(rows_, setTitle);
  setNimbraAccessibleName(rows_->viewport(), qt::localized("规则"));
  rows_->setRows(std::move(rows));
}

}  // namespace nimbra
