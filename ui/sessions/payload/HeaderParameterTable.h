#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "records/http/NimbraHTTPMessage.h"
#include "ui/sessions/payload/DetailPayload.h"
#include "ui/sessions/payload/PayloadSearchQuery.h"

class QVBoxLayout;

namespace nimbra {

class NimbraLabel;
class PayloadTextView;
class PayloadTintedBox;

// The parsed head of a message: a card with the request or status line, a caption with the
// number of headers, and one row per header (name in a fixed column, value beside it), with the
// search matches highlighted. The start line and the values can be selected; names cannot.
class HeaderParameterTable : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kNameColumnWidth = 154;

  explicit HeaderParameterTable(QWidget* parent);

  void setMessage(std::shared_ptr<const NimbraHTTPMessage> message, DetailPayloadAccent accent);
  void setSearchQuery(const PayloadSearchQuery& query);
  void retranslate();

  // Parts, for tests.
  int rowCount() const { return static_cast<int>(rows_.size()); }
  int dividerCount() const;
  const PayloadTextView* startLineView() const { return startLine_; }
  const PayloadTextView* nameView(int row) const { return rows_.at(static_cast<std::size_t>(row)).name; }
  const PayloadTextView* valueView(int row) const { return rows_.at(static_cast<std::size_t>(row)).value; }
  QString caption() const;

 private:
  struct Row {
    QWidget* container = nullptr;
    PayloadTextView* name = nullptr;
    PayloadTextView* value = nullptr;
    QWidget* divider = nullptr;
  };

  void rebuildRows();
  void refreshTexts();

  std::shared_ptr<const NimbraHTTPMessage> message_;
  DetailPayloadAccent accent_ = DetailPayloadAccent::response;
  PayloadSearchQuery query_;
  std::optional<DetailPayloadAccent> formatsAccent_;  // the accent the views' formats were made for

  PayloadTintedBox* card_;
  NimbraLabel* title_;
  PayloadTextView* startLine_;
  NimbraLabel* caption_;
  QVBoxLayout* rowsLayout_;
  std::vector<Row> rows_;
};

}  // namespace nimbra
