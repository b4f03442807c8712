#pragma once

#include <string_view>

#include <QColor>

#include "ui/kit/NimbraCard.h"

namespace nimbra {

class NimbraLabel;
class NimbraSymbolView;

// A statistic tile: the symbol in the tint on a 48-pixel circle of the tint at 0.09, then the
// title (12, secondary text) over the value (23 semibold), padded 16 on an ordinary card of
// radius 12. It takes the whole width its container offers.
class NimbraMetricCard : public NimbraCard {
  Q_OBJECT

 public:
  NimbraMetricCard(const QString& title, const QString& value, std::string_view symbol, QColor tint, QWidget* parent);

  void setTitle(const QString& title);
  void setValue(const QString& value);
  QString title() const;
  QString value() const;

 private:
  void updateAccessibleName();

  NimbraSymbolView* symbol_;
  NimbraLabel* title_;
  NimbraLabel* value_;
};

}  // namespace nimbra
