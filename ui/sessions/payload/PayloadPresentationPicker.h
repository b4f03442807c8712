#pragma once

#include <array>

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include "records/PayloadPresentation.h"

namespace nimbra {

class PayloadPresentationSegment;

// The segmented picker of a payload panel: parsed, text, hex and Base64 side by side, sharing
// the width; the selected one in the accent colour on a tinted, outlined segment.
class PayloadPresentationPicker : public QWidget {
  Q_OBJECT

 public:
  explicit PayloadPresentationPicker(QWidget* parent);

  void setSelected(PayloadPresentation presentation);
  PayloadPresentation selected() const { return selected_; }
  void setAccent(QColor accent);
  // The segment of a presentation (tests press it).
  QAbstractButton* segment(PayloadPresentation presentation) const;
  // Sets the segment titles again in the interface language.
  void retranslate();

 signals:
  void presentationSelected(PayloadPresentation presentation);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<PayloadPresentationSegment*, 4> segments_{};
  PayloadPresentation selected_ = PayloadPresentation::parsed;
};

// One segment: a button without platform chrome.
class PayloadPresentationSegment : public QAbstractButton {
  Q_OBJECT

 public:
  PayloadPresentationSegment(PayloadPresentation presentation, QWidget* parent);

  PayloadPresentation presentation() const { return presentation_; }
  void setAccent(QColor accent);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PayloadPresentation presentation_;
  QColor accent_;
};

}  // namespace nimbra
