#pragma once

#include <cstdint>

#include <QAbstractButton>
#include <QLabel>

#include "ui/kit/NimbraCard.h"

namespace nimbra {

class NimbraLabel;

// The capture file card of the dashboard: the title "会话写入", then "JSONL", a bar of how full
// the capture file is against its limit, the size against the limit in one unit, and the export
// button. The page wires the button to the export confirmation.
class CaptureFileCard : public NimbraCard {
  Q_OBJECT

 public:
  static constexpr int kWidth = 550;
  static constexpr int kHeight = 132;

  explicit CaptureFileCard(QWidget* parent);

  void setUsage(std::uint64_t jsonlBytes, std::int64_t limitMB);
  void refreshTexts();

  QAbstractButton* exportButton() const { return export_; }
  double fill() const { return fill_; }
  QString usageText() const;
  QString title() const;

 signals:
  void exportClicked();

 private:
  NimbraLabel* title_;
  QWidget* bar_;
  QLabel* usage_;
  QAbstractButton* export_;
  std::uint64_t bytes_ = 0;
  std::int64_t limitMB_ = 0;
  double fill_ = 0;
};

}  // namespace nimbra
