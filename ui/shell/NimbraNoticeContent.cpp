#include "ui/shell/NimbraNoticeContent.h"

#include "app/QtLocalized.h"
#include "ui/kit/NimbraColors.h"

namespace nimbra {

QString NimbraNoticeContent::confirmTitle() const { return qt::localized("知道了"); }

QString NimbraNoticeContent::cancelTitle() const { return qt::localized("取消"); }

QString NimbraNoticeContent::eyebrow() const { return qt::localized("提示"); }

QColor NimbraNoticeContent::tint() const { return nimbraDeepGreen(); }

}  // namespace nimbra
