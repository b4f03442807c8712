#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "ui/sessions/payload/core/DetailPayload.h"
#include "ui/sessions/payload/PayloadImageDecoding.h"
#include "ui/sessions/payload/core/PayloadRenderResult.h"
#include "ui/sessions/payload/core/PayloadSearchQuery.h"
#include "ui/sessions/payload/core/PayloadStyledText.h"

namespace nimbra {

// A styled text in the form the window lays out: UTF-16 text with UTF-16 style runs.
struct PreparedText {
  struct Run {
    int begin = 0;
    int length = 0;
    PayloadTextStyle style;

    bool operator==(const Run&) const = default;
  };
  QString text;
  std::vector<Run> runs;

  static PreparedText from(const PayloadStyledText& styled);
};

// The three texts of a Base64 block, each highlighted on its own.
struct PreparedBase64Block {
  PreparedText leading;   // primary text
  PreparedText encoded;   // primary text, in the accented block
  PreparedText trailing;  // secondary text
  std::int64_t decodedByteCount = 0;
};

// Everything a panel shows for one render request, made on a render thread: the render result,
// its styled text with the search matches, the match count and, for an image body, the decoded
// picture. The main thread only lays it out.
struct PreparedPayload {
  PayloadPresentation presentation = PayloadPresentation::parsed;
  PayloadRenderResult result;
  PreparedText styledText;
  std::optional<PreparedBase64Block> base64Block;
  std::size_t searchMatchCount = 0;
  std::optional<DecodedPayloadImage> image;
};

// The background part of a render: renderPayload, then the styling with the query and, for
// images, decoding (skipped when `knownImage` already holds the decoded picture of this content).
PreparedPayload preparePayload(const DetailPayloadContent& content, PayloadPresentation presentation,
                               const PayloadSearchQuery& query,
                               const std::optional<DecodedPayloadImage>& knownImage = std::nullopt);

}  // namespace nimbra
