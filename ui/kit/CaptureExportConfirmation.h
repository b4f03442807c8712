#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "ui/kit/NimbraConfirmationContent.h"

namespace nimbra {

// The two confirmations asked before touching the capture file: exporting it ("jsonl") and
// clearing all captured sessions ("clearSessions"). Pages hand one to the window's overlay host
// with the action to run after the confirm. Texts are looked up at each read.
class CaptureExportConfirmation final : public NimbraConfirmationContent {
 public:
  enum class Kind { jsonl, clearSessions };

  explicit CaptureExportConfirmation(Kind kind) : kind_(kind) {}

  // "jsonl" or "clearSessions", exactly (letter case included); none for anything else.
  static std::optional<Kind> kindFromRawValue(std::string_view rawValue);
  static std::string_view rawValue(Kind kind);
  static std::shared_ptr<const CaptureExportConfirmation> make(Kind kind) {
    return std::make_shared<const CaptureExportConfirmation>(kind);
  }

  Kind kind() const { return kind_; }

  QString title() const override;
  QString message() const override;
  QString confirmTitle() const override;
  QString cancelTitle() const override;
  QString footnote() const override;
  QString eyebrow() const override;
  QColor tint() const override;

 private:
  Kind kind_;
};

}  // namespace nimbra
