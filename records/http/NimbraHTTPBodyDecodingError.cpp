#include "records/http/NimbraHTTPBodyDecodingError.h"

#include "localization/Localization.h"

namespace nimbra {

std::string NimbraHTTPBodyDecodingError::description() const {
  switch (kind) {
    case Kind::unsupportedEncoding: return localizedFormat("暂不支持 %@ 自动解压", codingName);
    case Kind::invalidCompressedData: return localizedFormat("%@ 数据不完整或格式无效", codingName);
    case Kind::outputTooLarge: return localized("解压后的正文超过 16 MB 安全上限");
  }
  return {};
}

}  // namespace nimbra
