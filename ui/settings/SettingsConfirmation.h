#pragma once

#include <optional>
#include <string_view>

#include "ui/kit/NimbraActionConfirmationContent.h"
#include "ui/kit/NimbraPageContext.h"

namespace nimbra {

class NimbraAppModel;

// The two settings actions that run only after the user confirmed them in the window's
// confirmation overlay.
enum class SettingsConfirmation { restoreDefaults, apply };

// "restoreDefaults" or "apply".
std::string_view to_string(SettingsConfirmation confirmation);
std::optional<SettingsConfirmation> settingsConfirmationFromString(std::string_view name);

// What the overlay shows for a settings confirmation. Every text is looked up at each read, so
// an overlay left open across a language change reads in the new language.
class SettingsConfirmationContent final : public NimbraActionConfirmationContent {
 public:
  explicit SettingsConfirmationContent(SettingsConfirmation confirmation) : confirmation_(confirmation) {}

  SettingsConfirmation confirmation() const { return confirmation_; }

  QString title() const override;
  QString message() const override;
  QString confirmTitle() const override;
  QString eyebrow() const override;
  QColor tint() const override;

 private:
  SettingsConfirmation confirmation_;
};

// The request a footer button hands to the window: the content above and, once confirmed,
// `restoreDefaultSettings` or `applySettings` on the model (which outlives every page).
NimbraConfirmationRequest makeSettingsConfirmationRequest(SettingsConfirmation confirmation, NimbraAppModel& model);

}  // namespace nimbra
