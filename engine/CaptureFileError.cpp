#include "engine/CaptureFileError.h"

#include <string>

#include "localization/Localization.h"

namespace nimbra {
namespace {

class CaptureFileErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "capture-file"; }
  std::string message(int code) const override {
    switch (static_cast<CaptureFileError>(code)) {
      case CaptureFileError::notRegularFile:
        return localized("抓包文件 capture-events.jsonl 的位置上不是普通文件（例如命名管道或链接），无法写入。请移除它后再开始抓包。");
      case CaptureFileError::notTheUsersFile:
        return localized("抓包文件 capture-events.jsonl 属于另一个用户，无法写入。请移除它后再开始抓包。");
    }
    return "capture-file error " + std::to_string(code);
  }
};

}  // namespace

const std::error_category& captureFileErrorCategory() {
  static const CaptureFileErrorCategory category;
  return category;
}

std::error_code make_error_code(CaptureFileError error) {
  return {static_cast<int>(error), captureFileErrorCategory()};
}

}  // namespace nimbra
