#include "tools/capture-dump/TransactionDump.h"

#include "records/http/HTTPTransactionCache.h"

namespace nimbra {
namespace {

using Json = nlohmann::ordered_json;

Json messageJson(const std::optional<NimbraHTTPMessage>& message) {
  if (!message) return nullptr;
  Json headers = Json::array();
  for (const auto& header : message->headers) headers.push_back({{"name", header.name}, {"value", header.value}});
  return {
      {"startLine", message->startLine},
      {"headers", std::move(headers)},
      {"bodyBytes", message->body.size()},
      {"bodyIsComplete", message->bodyIsComplete},
      {"sourceWasTruncated", message->sourceWasTruncated},
      {"body", message->bodyPresentation(PayloadPresentation::parsed, /*limited=*/false)},
  };
}

}  // namespace

Json transactionsJson(const CaptureSession& session) {
  const auto parsed = httpTransactions(session);
  Json out = Json::array();
  for (const auto& transaction : parsed->transactions)
    out.push_back({{"request", messageJson(transaction.request)}, {"response", messageJson(transaction.response)}});
  return out;
}

}  // namespace nimbra
