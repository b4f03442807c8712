#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "ui/kit/NimbraActionConfirmationContent.h"

namespace nimbra {

// The questions asked before the capture file is exported (the dashboard and the sessions page)
// and before every captured session is cleared (the sessions page). A page hands one to the
// overlay host with the action to run once the user confirmed. Texts are looked up at each read,
// so a confirmation left open across a language change follows the new language.
class CaptureExportConfirmation final : public NimbraActionConfirmationContent {
 public:
  enum class Kind { jsonl, clearSessions };

  explicit CaptureExportConfirmation(Kind kind) : kind_(kind) {}

  // Exactly "jsonl" or "clearSessions"; nothing for any other text (letter case counts).
  static std::optional<CaptureExportConfirmation> fromRawValue(std::string_view raw);
  static std::shared_ptr<const CaptureExportConfirmation> make(Kind kind);

  Kind kind() const { return kind_; }
  std::string_view rawValue() const;

  QString title() const override;
  QString message() const override;
  QString confirmTitle() const override;
  QString eyebrow() const override;
  QColor tint() const override;

  friend bool operator==(const CaptureExportConfirmation& a, const CaptureExportConfirmation& b) {
    return a.kind_ == b.kind_;
  }

 private:
  Kind kind_;
};

}  // namespace nimbra
