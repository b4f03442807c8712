#pragma once

#include <cstdint>
#include <vector>

#include <QWidget>

#include "ui/dashboard/ProtocolSlice.h"

namespace nimbra {

// The session types donut: a faint track circle and one arc per slice, in slice order clockwise
// from the top, each its share of `total`, parted from its neighbours by a small gap. The arcs
// are 28 wide and centred on a circle 144 across; the widget leaves room for the half of the
// stroke that lies outside that circle. Announced as one chart with each slice's share.
class NimbraDonutChart : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFrame = 160;
  static constexpr double kPadding = 8;
  static constexpr double kLineWidth = 28;
  // How far the stroke reaches beyond the frame on each side.
  static constexpr int kOverhang = 6;

  explicit NimbraDonutChart(QWidget* parent);

  void setSlices(std::vector<ProtocolSlice> slices, std::int64_t total);
  const std::vector<ProtocolSlice>& slices() const { return slices_; }
  std::int64_t total() const { return total_; }

  QSize sizeHint() const override { return QSize(kFrame + 2 * kOverhang, kFrame + 2 * kOverhang); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<ProtocolSlice> slices_;
  std::int64_t total_ = 1;
};

}  // namespace nimbra
