#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/PayloadPresentation.h"
#include "records/SharedBytes.h"
#include "records/http/NimbraHTTPMessage.h"

namespace nimbra {

// Which side of a transaction a payload belongs to; it picks the payload's accent colour.
enum class DetailPayloadAccent { request, response };

// What a payload panel renders: the head or the body of a message (absent when the transaction
// lacks that message) or the raw bytes of one direction. `emptyText` is shown instead when the
// message is absent or the raw bytes are empty. Copies are cheap and safe to hand to a render
// thread: the message and the bytes are shared and never change.
struct DetailPayloadContent {
  enum class Kind { headers, body, raw };

  Kind kind = Kind::raw;
  std::shared_ptr<const NimbraHTTPMessage> message;
  SharedBytes rawBytes;
  std::string emptyText;

  static DetailPayloadContent headers(std::shared_ptr<const NimbraHTTPMessage> message, std::string emptyText);
  static DetailPayloadContent body(std::shared_ptr<const NimbraHTTPMessage> message, std::string emptyText);
  static DetailPayloadContent raw(SharedBytes bytes, std::string emptyText);

  // The text of the payload in a presentation. `limited` cuts hex and Base64 dumps of heads and
  // bodies to their display limits (the panel); without it they are whole (the copy). Raw bytes
  // keep their own limits either way. Pure; any thread.
  std::string presentationText(PayloadPresentation presentation, bool limited) const;

  // A message body whose capture is incomplete: what a copy of it reports.
  bool isPartialBody() const { return kind == Kind::body && message && message->isPartial(); }
  // The head of a present message, which the parsed presentation shows as a table.
  bool isMessageHead() const { return kind == Kind::headers && message != nullptr; }
};

// One payload of the session detail: a card of its own in the detail pane.
struct DetailPayload {
  std::string id;      // also the identity of the panel that shows it
  std::string title;
  std::string symbol;  // symbol name of the header badge
  std::int64_t byteCount = 0;  // shown in the header; a change means new content
  DetailPayloadAccent accent = DetailPayloadAccent::response;
  DetailPayloadContent content;
};

}  // namespace nimbra
