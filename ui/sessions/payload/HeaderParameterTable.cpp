#include "ui/sessions/payload/HeaderParameterTable.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/sessions/payload/PayloadTextColors.h"
#include "ui/sessions/payload/PayloadTextView.h"
#include "ui/sessions/payload/PayloadTintedBox.h"

namespace nimbra {

namespace {

constexpr int kNamePadding = 5;

// A divider between header rows: the border colour at 0.72, one pixel high.
class RowDivider final : public QWidget {
 public:
  explicit RowDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(NimbraAppearance::instance().palette().border(), 0.72));
  }
};

PayloadTextView* makeHighlightedView(QWidget* parent, int pixelSize, int lineSpacing) {
  auto* view = new PayloadTextView(parent);
  view->setBaseFont(nimbraMonospacedFont(pixelSize));
  view->setLineSpacing(lineSpacing);
  return view;
}

void showHighlighted(PayloadTextView* view, const std::string& text, PayloadTextStyle style,
                     const PayloadSearchQuery& query) {
  view->setText(PreparedText::from(highlightedText(text, style, query)));
}

}  // namespace

HeaderParameterTable::HeaderParameterTable(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  card_ = new PayloadTintedBox(8, {}, this);
  auto* cardColumn = new QVBoxLayout(card_);
  cardColumn->setContentsMargins(11, 10, 11, 10);
  cardColumn->setSpacing(6);
  title_ = new NimbraLabel(QString(), 11, QFont::DemiBold, &NimbraPalette::secondaryText, card_);
  startLine_ = makeHighlightedView(card_, 13, 2);
  cardColumn->addWidget(title_);
  cardColumn->addWidget(startLine_);
  column->addWidget(card_);

  caption_ = new NimbraLabel(QString(), 11, QFont::DemiBold, &NimbraPalette::secondaryText, this);
  column->addWidget(caption_);

  rowsLayout_ = new QVBoxLayout;
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  column->addLayout(rowsLayout_);
}

void HeaderParameterTable::setMessage(std::shared_ptr<const NimbraHTTPMessage> message, DetailPayloadAccent accent) {
  const bool sameHeaders = message_ && message && message_->headers == message->headers;
  message_ = std::move(message);
  accent_ = accent;
  const QColor accentColor = payloadAccentColor(accent);
  card_->setFill([accentColor](const NimbraPalette& p) { return withOpacity(accentColor, p.choose(0.13, 0.07)); });
  if (!sameHeaders) rebuildRows();
  refreshTexts();
}

void HeaderParameterTable::setSearchQuery(const PayloadSearchQuery& query) {
  if (query.trimmedText() == query_.trimmedText()) return;
  query_ = query;
  refreshTexts();
}

void HeaderParameterTable::retranslate() { refreshTexts(); }

void HeaderParameterTable::rebuildRows() {
  for (auto& row : rows_) {
    delete row.container;
    delete row.divider;
  }
  rows_.clear();
  formatsAccent_.reset();
  if (!message_) return;
  const std::size_t count = message_->headers.size();
  for (std::size_t i = 0; i < count; ++i) {
    Row row;
    row.container = new QWidget(this);
    auto* cells = new QHBoxLayout(row.container);
    cells->setContentsMargins(0, 7, 0, 7);
    cells->setSpacing(12);
    row.name = makeHighlightedView(row.container, 12, PayloadTextView::kDefaultLineSpacing);
    row.name->setSelectable(false);
    row.name->setMaximumLineCount(2);
    row.name->setFixedWidth(kNameColumnWidth);
    row.name->setContentsMargins(0, kNamePadding, 0, kNamePadding);
    row.value = makeHighlightedView(row.container, 13, 2);
    // The name is smaller and padded: the value moves down so both first lines share a baseline.
    const int baselineShift = kNamePadding + QFontMetrics(nimbraMonospacedFont(12)).ascent() -
                              QFontMetrics(nimbraMonospacedFont(13)).ascent();
    row.value->setContentsMargins(0, std::max(0, baselineShift), 0, 0);
    cells->addWidget(row.name, 0, Qt::AlignTop);
    cells->addWidget(row.value, 1, Qt::AlignTop);
    rowsLayout_->addWidget(row.container);
    if (i + 1 < count) {
      row.divider = new RowDivider(this);
      rowsLayout_->addWidget(row.divider);
    }
    rows_.push_back(row);
  }
}

void HeaderParameterTable::refreshTexts() {
  if (!message_) return;
  // New formats lay every line out again, so they are set only for new rows or another accent
  // (the views follow the colour scheme themselves).
  if (formatsAccent_ != accent_) {
    formatsAccent_ = accent_;
    const auto formats = payloadStyleFormats(accent_);
    startLine_->setStyleFormats(formats);
    for (const Row& row : rows_) {
      row.name->setStyleFormats(formats);
      row.value->setStyleFormats(formats);
    }
  }
  const PayloadTextStyle accentSemibold{PayloadTextRole::accent, PayloadTextWeight::semibold};
  title_->setText(qt::localized(message_->kind == NimbraHTTPMessage::Kind::request ? "请求行" : "状态行"));
  showHighlighted(startLine_, message_->startLine, accentSemibold, query_);
  caption_->setText(qt::localizedFormat("标头参数 · %@ 项", message_->headers.size()));
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const auto& header = message_->headers[i];
    showHighlighted(rows_[i].name, header.name, accentSemibold, query_);
    showHighlighted(rows_[i].value, header.value, {PayloadTextRole::primaryText, PayloadTextWeight::regular}, query_);
  }
}

int HeaderParameterTable::dividerCount() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const Row& row) { return row.divider; }));
}

QString HeaderParameterTable::caption() const { return caption_->text(); }

}  // namespace nimbra
