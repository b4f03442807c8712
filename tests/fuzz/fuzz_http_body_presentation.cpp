// Body presentation on arbitrary bodies and content types: JSON, JSONP, property lists (binary and
// XML), forms, images and the summaries must never crash or run away.
#include <cstddef>
#include <cstdint>
#include <string>

#include "records/http/NimbraHTTPMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const kContentTypes[] = {"application/json", "application/x-plist", "text/plain",
                                              "application/x-www-form-urlencoded", "image/png", ""};
  nimbra::NimbraHTTPMessage message;
  message.kind = nimbra::NimbraHTTPMessage::Kind::response;
  message.startLine = "HTTP/1.1 200 OK";
  message.headers = {{"Content-Type", kContentTypes[data[0] % 6]}};
  message.body.assign(data + 1, data + size);
  message.bodyIsComplete = data[0] & 0x80;
  for (const auto presentation : nimbra::kAllPayloadPresentations) (void)message.bodyPresentation(presentation, true);
  (void)message.imagePreview();
  return 0;
}
