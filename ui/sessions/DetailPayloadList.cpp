#include "ui/sessions/DetailPayloadList.h"

#include <memory>
#include <optional>

#include "localization/Localization.h"

namespace nimbra {

namespace {

using SharedMessage = std::shared_ptr<const NimbraHTTPMessage>;

// The message shares its owner's lifetime: the parsed list it lives in.
SharedMessage sharedMessage(const SharedHTTPTransactions& owner, const std::optional<NimbraHTTPMessage>& message) {
  if (!message) return nullptr;
  return SharedMessage(owner, &*message);
}

std::string emptyMessageText(const std::string& title) { return localizedFormat("当前事务没有%@", title); }

DetailPayload headPayload(const std::string& base, const SharedMessage& message, bool request) {
  DetailPayload payload;
  payload.id = base + (request ? "-request-header" : "-response-header");
  payload.title = request ? localized("请求头") : localized("响应头");
  payload.symbol = request ? "arrow.up.circle.fill" : "arrow.down.circle.fill";
  payload.byteCount = message ? static_cast<std::int64_t>(message->headTextSize()) : 0;
  payload.accent = request ? DetailPayloadAccent::request : DetailPayloadAccent::response;
  payload.content = DetailPayloadContent::headers(message, emptyMessageText(payload.title));
  return payload;
}

DetailPayload bodyPayload(const std::string& base, const SharedMessage& message, bool request) {
  DetailPayload payload;
  payload.id = base + (request ? "-request-body" : "-response-body");
  payload.title = request ? localized("请求体") : localized("响应体");
  payload.symbol = request ? "doc.text" : "doc.richtext";
  payload.byteCount = message ? static_cast<std::int64_t>(message->body.size()) : 0;
  payload.accent = request ? DetailPayloadAccent::request : DetailPayloadAccent::response;
  payload.content = DetailPayloadContent::body(message, emptyMessageText(payload.title));
  return payload;
}

DetailPayload streamPayload(const std::string& base, const SharedBytes& stream, bool request) {
  DetailPayload payload;
  payload.id = base + (request ? "-request-raw" : "-response-raw");
  payload.title = request ? localized("请求原始流") : localized("响应原始流");
  payload.symbol = request ? "arrow.up.doc" : "arrow.down.doc";
  payload.byteCount = static_cast<std::int64_t>(stream.size());
  payload.accent = request ? DetailPayloadAccent::request : DetailPayloadAccent::response;
  payload.content = DetailPayloadContent::raw(
      stream, request ? localized("当前连接没有请求原始数据") : localized("当前连接没有响应原始数据"));
  return payload;
}

}  // namespace

std::vector<DetailPayload> detailPayloads(const CaptureSession& session, const SharedHTTPTransactions& transactions,
                                          std::size_t shownIndex, SessionDetailTab tab) {
  const std::string base = session.id + "-" + std::to_string(shownIndex);
  const NimbraHTTPTransaction* shown =
      transactions && shownIndex < transactions->transactions.size() ? &transactions->transactions[shownIndex] : nullptr;
  const SharedMessage request = shown ? sharedMessage(transactions, shown->request) : nullptr;
  const SharedMessage response = shown ? sharedMessage(transactions, shown->response) : nullptr;

  switch (tab) {
    case SessionDetailTab::overview:
      return {headPayload(base, request, true), bodyPayload(base, request, true), headPayload(base, response, false),
              bodyPayload(base, response, false)};
    case SessionDetailTab::body:
      return {bodyPayload(base, request, true), bodyPayload(base, response, false)};
    case SessionDetailTab::raw: {
      const auto streams = session.httpStreams();
      return {streamPayload(base, streams.request, true), streamPayload(base, streams.response, false)};
    }
  }
  return {};
}

bool showsSamePayload(const DetailPayload& shown, const DetailPayload& next) {
  if (shown.id != next.id || shown.title != next.title || shown.symbol != next.symbol ||
      shown.byteCount != next.byteCount || shown.accent != next.accent)
    return false;
  const DetailPayloadContent& a = shown.content;
  const DetailPayloadContent& b = next.content;
  if (a.kind != b.kind || a.emptyText != b.emptyText) return false;
  if (a.kind == DetailPayloadContent::Kind::raw) return a.rawBytes == b.rawBytes;
  if (a.message == b.message) return true;
  return a.message && b.message && *a.message == *b.message;
}

}  // namespace nimbra
