#include "ui/kit/CaptureExportConfirmation.h"

#include "app/QtLocalized.h"
#include "ui/kit/NimbraColors.h"

namespace nimbra {

std::optional<CaptureExportConfirmation> CaptureExportConfirmation::fromRawValue(std::string_view raw) {
  if (raw == "jsonl") return CaptureExportConfirmation(Kind::jsonl);
  if (raw == "clearSessions") return CaptureExportConfirmation(Kind::clearSessions);
  return std::nullopt;
}

std::shared_ptr<const CaptureExportConfirmation> CaptureExportConfirmation::make(Kind kind) {
  return std::make_shared<const CaptureExportConfirmation>(kind);
}

std::string_view CaptureExportConfirmation::rawValue() const {
  return kind_ == Kind::jsonl ? "jsonl" : "clearSessions";
}

QString CaptureExportConfirmation::title() const {
  return kind_ == Kind::jsonl ? qt::localized("导出 JSONL 文件？") : qt::localized("清空全部会话？");
}

QString CaptureExportConfirmation::message() const {
  return kind_ == Kind::jsonl
             ? qt::localized("Nimbra Zorve 将先同步当前会话事件数据，再打开系统保存窗口。导出不会停止正在运行的抓包。")
             : qt::localized("当前显示的连接、HTTP 事务和流量统计将被清空。正在运行的抓包不会停止，后续产生的新会话仍会继续显示。");
}

QString CaptureExportConfirmation::confirmTitle() const {
  return kind_ == Kind::jsonl ? qt::localized("继续导出") : qt::localized("确定清空");
}

QString CaptureExportConfirmation::eyebrow() const {
  return kind_ == Kind::jsonl ? qt::localized("文件导出") : qt::localized("谨慎操作");
}

QColor CaptureExportConfirmation::tint() const { return kind_ == Kind::jsonl ? nimbraDeepGreen() : nimbraCoral(); }

}  // namespace nimbra
