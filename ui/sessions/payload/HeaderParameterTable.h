#pragma once

#include <memory>
#include <optional>

#include <QWidget>

#include "records/http/NimbraHTTPMessage.h"
#include "ui/sessions/payload/DetailPayload.h"
#include "ui/sessions/payload/PayloadSearchQuery.h"

namespace nimbra {

class HeaderRowsView;
class NimbraLabel;
class PayloadTextView;
class PayloadTintedBox;

// The parsed head of a message: a card with the request or status line, a caption with the
// number of headers, and one row per header (name in a fixed column, value beside it), with the
// search matches highlighted. The start line and the values can be selected; names cannot.
// However many headers there are, only the rows on screen are laid out and drawn.
class HeaderParameterTable : public QWidget {
  Q_OBJECT

 public:
  explicit HeaderParameterTable(QWidget* parent);

  void setMessage(std::shared_ptr<const NimbraHTTPMessage> message, DetailPayloadAccent accent);
  void setSearchQuery(const PayloadSearchQuery& query);
  void retranslate();

  // Parts, for tests.
  int rowCount() const;
  int dividerCount() const;
  const PayloadTextView* startLineView() const { return startLine_; }
  HeaderRowsView* rowsView() const { return rows_; }
  QString caption() const;

 private:
  void refreshFormats();
  void refreshTexts();

  std::shared_ptr<const NimbraHTTPMessage> message_;
  DetailPayloadAccent accent_ = DetailPayloadAccent::response;
  PayloadSearchQuery query_;
  std::optional<DetailPayloadAccent> formatsAccent_;  // the accent the views' formats were made for

  PayloadTintedBox* card_;
  NimbraLabel* title_;
  PayloadTextView* startLine_;
  NimbraLabel* caption_;
  HeaderRowsView* rows_;
};

}  // namespace nimbra
