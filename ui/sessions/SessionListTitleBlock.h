#pragma once

#include <array>
#include <string_view>

#include <QWidget>

namespace nimbra {

class NimbraLabel;
class PayloadProgressIndicator;
class SessionFilterButton;

// The top of the session list, 98 high on the raised surface: the title "会话" with the count of
// connections (or of search results, in the search-match colour) and a spinner while a content
// search runs, and below them the four protocol filters spread over the whole width.
class SessionListTitleBlock : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 98;

  explicit SessionListTitleBlock(QWidget* parent);

  void refresh(std::size_t count, bool hasSearchQuery, bool isFiltering, std::string_view protocolFilter);

  NimbraLabel* countLabel() const { return count_; }
  PayloadProgressIndicator* busyIndicator() const { return busy_; }
  const std::array<SessionFilterButton*, 4>& filterButtons() const { return filters_; }

 signals:
  void protocolFilterClicked(std::string_view filter);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbraLabel* title_;
  NimbraLabel* count_;
  PayloadProgressIndicator* busy_;
  std::array<SessionFilterButton*, 4> filters_{};
};

}  // namespace nimbra
