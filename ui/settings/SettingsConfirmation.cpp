#include "ui/settings/SettingsConfirmation.h"

#include <memory>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/kit/NimbraColors.h"

namespace nimbra {

std::string_view to_string(SettingsConfirmation confirmation) {
  return confirmation == SettingsConfirmation::apply ? "apply" : "restoreDefaults";
}

std::optional<SettingsConfirmation> settingsConfirmationFromString(std::string_view name) {
  if (name == "restoreDefaults") return SettingsConfirmation::restoreDefaults;
  if (name == "apply") return SettingsConfirmation::apply;
  return std::nullopt;
}

namespace {
bool isApply(SettingsConfirmation confirmation) { return confirmation == SettingsConfirmation::apply; }
}  // namespace

QString SettingsConfirmationContent::title() const {
  return isApply(confirmation_) ? qt::localized("应用当前设置？") : qt::localized("恢复默认设置？");
}

QString SettingsConfirmationContent::message() const {
  if (isApply(confirmation_)) {
    return qt::localized("将保存当前设置。抓包选项下次抓包时生效；界面语言应用后立即生效，无需重启。");
  }
  return qt::localized("当前设置将恢复为默认值并立即保存。");
}

QString SettingsConfirmationContent::confirmTitle() const {
  return isApply(confirmation_) ? qt::localized("确定应用") : qt::localized("确定恢复");
}

QString SettingsConfirmationContent::eyebrow() const {
  return isApply(confirmation_) ? qt::localized("确认保存") : qt::localized("谨慎操作");
}

QColor SettingsConfirmationContent::tint() const { return isApply(confirmation_) ? nimbraDeepGreen() : nimbraCoral(); }

NimbraConfirmationRequest makeSettingsConfirmationRequest(SettingsConfirmation confirmation, NimbraAppModel& model) {
  NimbraConfirmationRequest request;
  request.content = std::make_shared<SettingsConfirmationContent>(confirmation);
  request.perform = [confirmation, &model]() -> std::optional<NimbraConfirmationRequest> {
    if (confirmation == SettingsConfirmation::apply) {
      model.applySettings();
    } else {
      model.restoreDefaultSettings();
    }
    return std::nullopt;
  };
  return request;
}

}  // namespace nimbra
