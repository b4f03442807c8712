#include "ui/kit/NimbraActionConfirmationContent.h"

#include "app/QtLocalized.h"

namespace nimbra {

QString NimbraActionConfirmationContent::cancelTitle() const { return qt::localized("取消"); }

QString NimbraActionConfirmationContent::footnote() const { return qt::localized("只有点击确认后才会执行此操作"); }

}  // namespace nimbra
