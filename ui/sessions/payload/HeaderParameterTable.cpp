#include "ui/sessions/payload/HeaderParameterTable.h"

#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/sessions/payload/HeaderRowsView.h"
#include "ui/sessions/payload/PayloadTextColors.h"
#include "ui/sessions/payload/PayloadTextFocus.h"
#include "ui/sessions/payload/PayloadTextView.h"
#include "ui/sessions/payload/PayloadTintedBox.h"

namespace nimbra {

HeaderParameterTable::HeaderParameterTable(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  card_ = new PayloadTintedBox(8, {}, this);
  auto* cardColumn = new QVBoxLayout(card_);
  // Padding 11 and 10, spacing 6: the start line keeps the focus ring's margin inside it, so the
  // card gives it that much less, and the title as much more.
  constexpr int kRing = kPayloadFocusMargin;
  cardColumn->setContentsMargins(11 - kRing, 10 - kRing, 11 - kRing, 10 - kRing);
  cardColumn->setSpacing(6 - kRing);
  title_ = new NimbraLabel(QString(), 11, QFont::DemiBold, &NimbraPalette::secondaryText, card_);
  title_->setContentsMargins(kRing, kRing, kRing, 0);
  startLine_ = new PayloadTextView(card_);
  startLine_->setBaseFont(nimbraMonospacedFont(13));
  startLine_->setLineSpacing(2);
  cardColumn->addWidget(title_);
  cardColumn->addWidget(startLine_);
  column->addWidget(card_);

  caption_ = new NimbraLabel(QString(), 11, QFont::DemiBold, &NimbraPalette::secondaryText, this);
  column->addWidget(caption_);

  rows_ = new HeaderRowsView(this);
  column->addWidget(rows_);
}

void HeaderParameterTable::setMessage(std::shared_ptr<const NimbraHTTPMessage> message, DetailPayloadAccent accent) {
  message_ = std::move(message);
  accent_ = accent;
  const QColor accentColor = payloadAccentColor(accent);
  card_->setFill([accentColor](const NimbraPalette& p) { return withOpacity(accentColor, p.choose(0.13, 0.07)); });
  // The rows take their formats before their headers, so they are measured once.
  refreshFormats();
  rows_->setMessage(message_);
  refreshTexts();
}

void HeaderParameterTable::refreshFormats() {
  // New formats lay every line out again, so they are set only for another accent (the views
  // follow the colour scheme themselves).
  if (formatsAccent_ == accent_) return;
  formatsAccent_ = accent_;
  const auto formats = payloadStyleFormats(accent_);
  startLine_->setStyleFormats(formats);
  rows_->setStyleFormats(formats);
}

void HeaderParameterTable::setSearchQuery(const PayloadSearchQuery& query) {
  if (query.trimmedText() == query_.trimmedText()) return;
  query_ = query;
  refreshTexts();
}

void HeaderParameterTable::retranslate() { refreshTexts(); }

void HeaderParameterTable::refreshTexts() {
  if (!message_) return;
  const bool request = message_->kind == NimbraHTTPMessage::Kind::request;
  title_->setText(qt::localized(request ? "请求行" : "状态行"));
  startLine_->setText(PreparedText::from(
      highlightedText(message_->startLine, {PayloadTextRole::accent, PayloadTextWeight::semibold}, query_)));
  // Named by its title and read as the line it holds, so the line is not read twice.
  setNimbraAccessibleName(startLine_, title_->text());
  caption_->setText(qt::localizedFormat("标头参数 · %@ 项", message_->headers.size()));
  setNimbraAccessibleName(rows_, caption_->text());
  rows_->setSearchQuery(query_);
}

int HeaderParameterTable::rowCount() const { return rows_->rowCount(); }

int HeaderParameterTable::dividerCount() const { return rows_->dividerCount(); }

QString HeaderParameterTable::caption() const { return caption_->text(); }

}  // namespace nimbra
