#include "ui/kit/CaptureExportConfirmation.h"

#include "app/QtLocalized.h"
#include "ui/kit/NimbraColors.h"

namespace nimbra {

std::optional<CaptureExportConfirmation::Kind> CaptureExportConfirmation::kindFromRawValue(std::string_view rawValue) {
  for (const auto kind : {Kind::jsonl, Kind::clearSessions}) {
    if (rawValue == CaptureExportConfirmation::rawValue(kind)) return kind;
  }
  return std::nullopt;
}

std::string_view CaptureExportConfirmation::rawValue(Kind kind) {
  return kind == Kind::jsonl ? "jsonl" : "clearSessions";
}

QString CaptureExportConfirmation::title() const {
  return kind_ == Kind::jsonl ? qt::localized("导出 JSONL 文件？") : qt::localized("清空全部会话？");
}

QString CaptureExportConfirmation::message() const {
  return kind_ == Kind::jsonl
             ? qt::localized("Nimbra Zorve 将先同步当前会话事件数据，再打开系统保存窗口。导出不会停止正在运行的抓包。")
             : qt::localized(
                   "当前显示的连接、HTTP 事务和流量统计将被清空。正在运行的抓包不会停止，后续产生的新会话仍会继续显示。");
}

QString CaptureExportConfirmation::confirmTitle() const {
  return kind_ == Kind::jsonl ? qt::localized("继续导出") : qt::localized("确定清空");
}

QString CaptureExportConfirmation::cancelTitle() const { return qt::localized("取消"); }

QString CaptureExportConfirmation::footnote() const { return qt::localized("只有点击确认后才会执行此操作"); }

QString CaptureExportConfirmation::eyebrow() const {
  return kind_ == Kind::jsonl ? qt::localized("文件导出") : qt::localized("谨慎操作");
}

QColor CaptureExportConfirmation::tint() const { return kind_ == Kind::jsonl ? nimbraDeepGreen() : nimbraCoral(); }

}  // namespace nimbra
