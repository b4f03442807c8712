#pragma once

#include "records/PayloadPresentation.h"
#include "ui/sessions/payload/core/DetailPayload.h"
#include "ui/sessions/payload/core/PayloadRenderResult.h"

namespace nimbra {

// Turns a payload into what its panel shows in one presentation: content decoding, pretty
// printing, image sniffing and syntax detection (message bodies in the parsed presentation only:
// JSON, then markup/script, then a Base64 block). Slow for large bodies, so it runs on a render
// thread; pure, and safe on several threads at once.
PayloadRenderResult renderPayload(const DetailPayloadContent& content, PayloadPresentation presentation);

}  // namespace nimbra
