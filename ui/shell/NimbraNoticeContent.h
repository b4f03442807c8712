#pragma once

#include <QString>

#include "ui/kit/NimbraConfirmationContent.h"

namespace nimbra {

// A message of the model (`alertMessage`) shown as the window's notice: the product name as the
// title in every language, the message as it stands, "知道了" to close it, eyebrow "提示", no
// footnote, deep green.
class NimbraNoticeContent final : public NimbraConfirmationContent {
 public:
  explicit NimbraNoticeContent(QString message) : message_(std::move(message)) {}

  QString title() const override { return QStringLiteral("Nimbra Zorve"); }
  QString message() const override { return message_; }
  QString confirmTitle() const override;
  QString cancelTitle() const override;
  QString footnote() const override { return QString(); }
  QString eyebrow() const override;
  QColor tint() const override;

 private:
  QString message_;
};

}  // namespace nimbra
