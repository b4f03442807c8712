#pragma once

#include <string_view>

#include <QWidget>

namespace nimbra {

class NimbraLabel;
class NimbraParagraph;
class NimbraSymbolView;

// The centred placeholder of an empty list: a green symbol (34, light), the title (16 semibold)
// and the message (12, secondary text, centred lines at most 320 wide), spaced 12, in the middle
// of whatever area the page gives it.
class NimbraEmptyState : public QWidget {
  Q_OBJECT

 public:
  NimbraEmptyState(std::string_view symbol, const QString& title, const QString& message, QWidget* parent);

  void setTitle(const QString& title);
  void setMessage(const QString& message);
  void setSymbol(std::string_view symbol);
  QString title() const;
  QString message() const;

 private:
  NimbraSymbolView* symbol_;
  NimbraLabel* title_;
  NimbraParagraph* message_;
};

}  // namespace nimbra
