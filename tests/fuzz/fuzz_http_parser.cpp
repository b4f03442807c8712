// The stream parser on arbitrary pairs of streams: the first byte splits the input into a request
// and a response stream, the second sets the truncation flag. Besides never crashing, the pairing
// must keep its promises: no hole in a transaction, answers in order with their requests (once one
// side runs out, it stays out), no interim answer standing as a final one, nothing after a switch
// of protocols.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "http_framing/HTTPResponseStatus.h"
#include "records/http/HTTPStreamParser.h"

namespace {

bool isConnect(const nimbra::NimbraHTTPMessage& request) {
  std::string_view line = request.startLine;
  while (line.starts_with(' ')) line.remove_prefix(1);
  return line.starts_with("CONNECT ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::span<const std::uint8_t> input(data + 2, size - 2);
  const std::size_t split = input.size() * data[0] / 255;
  const auto transactions = nimbra::parseHTTPTransactions(input.subspan(0, split), input.subspan(split), data[1] & 1);
  bool requestsRanOut = false;
  bool answersRanOut = false;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    const auto& transaction = transactions[i];
    if (!transaction.request && !transaction.response) __builtin_trap();  // pairing left a hole
    for (const auto* message : {&transaction.request, &transaction.response}) {
      if (!*message) continue;
      if ((*message)->body.size() > input.size()) __builtin_trap();
    }
    if ((requestsRanOut && transaction.request) || (answersRanOut && transaction.response)) __builtin_trap();
    requestsRanOut = requestsRanOut || !transaction.request;
    // The proxy's own answer to the CONNECT that opens a tunnel is not recorded.
    const bool openingConnect = i == 0 && transaction.request && isConnect(*transaction.request);
    answersRanOut = answersRanOut || (!transaction.response && !openingConnect);
    if (!transaction.response) continue;
    const auto status = nimbra::responseStatusCode(transaction.response->startLine);
    if (status && nimbra::isInterimStatus(*status)) __builtin_trap();
    if (status == nimbra::kSwitchingProtocolsStatus && i + 1 != transactions.size()) __builtin_trap();
  }
  return 0;
}
