// Parse and decode throughput of recorded HTTP streams, with zlib's own inflate speed on the same
// bytes as the baseline:
//   build-bench/bench/http/nimbra-bench-http
// prints Google Benchmark's table and then the ratios.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "records/http/HTTPBodyDecoding.h"
#include "records/http/HTTPStreamParser.h"
#include "records/http/HTTPText.h"
#include "records/http/NimbraHTTPMessage.h"
#include "tests/support/Gzip.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kJSONBytes = 2 * 1024 * 1024;
constexpr std::size_t kChunkBytes = 8192;

Bytes gzip(const std::string& text) { return nimbra::testing::gzipped(text, 6); }

std::string jsonDocument(std::size_t size) {
  std::string json = "[";
  for (int i = 0; json.size() < size - 200; ++i) {
    if (i) json += ",";
    json += "{\"id\":" + std::to_string(i * 7919) + ",\"name\":\"item " + std::to_string(i) +
            "\",\"price\":" + std::to_string(i % 1000) + ".25,\"tags\":[\"a\",\"b\",\"c\"],\"active\":" +
            (i % 3 ? "true" : "false") + "}";
  }
  json += "]";
  return json;
}

std::string chunked(const Bytes& body) {
  std::string out;
  char size[32];
  for (std::size_t offset = 0; offset < body.size(); offset += kChunkBytes) {
    const std::size_t n = std::min(kChunkBytes, body.size() - offset);
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size;
    out.append(reinterpret_cast<const char*>(body.data() + offset), n);
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

struct LargeResponse {
  std::string json = jsonDocument(kJSONBytes);
  Bytes gzipped = gzip(json);
  std::string request = "GET /api/items HTTP/1.1\r\nHost: example.com\r\nAccept-Encoding: gzip\r\n\r\n";
  std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                         "Transfer-Encoding: chunked\r\n\r\n" +
                         chunked(gzipped);
};
const LargeResponse& large() {
  static const LargeResponse instance;
  return instance;
}

struct SmallSession {
  std::string requests, responses;
  SmallSession() {
    for (int i = 0; i < 100; ++i) {
      const std::string body = "{\"request\":" + std::to_string(i) + ",\"values\":[1,2,3,4,5,6,7,8,9,10],\"ok\":true}";
      requests += "POST /api/v1/events/" + std::to_string(i) +
                  " HTTP/1.1\r\nHost: example.com\r\nUser-Agent: bench/1.0\r\nContent-Type: application/json\r\n"
                  "Content-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body;
      const Bytes compressed = gzip(body + body + body);
      responses += "HTTP/1.1 200 OK\r\nServer: bench\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                   "Content-Length: " +
                   std::to_string(compressed.size()) + "\r\n\r\n" +
                   std::string(compressed.begin(), compressed.end());
    }
  }
};
const SmallSession& small() {
  static const SmallSession instance;
  return instance;
}

void ZlibInflateOfTheLargeBody(benchmark::State& state) {
  const auto& input = large().gzipped;
  Bytes out(kJSONBytes + 65536);
  for (auto _ : state) {
    z_stream stream{};
    inflateInit2(&stream, 31);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&stream);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void ParseAndDecodeLargeChunkedGzipJSON(benchmark::State& state) {
  const auto& r = large();
  for (auto _ : state) {
    const auto transactions = nimbra::parseHTTPTransactions(nimbra::asBytes(r.request), nimbra::asBytes(r.response), false);
    const auto& response = *transactions.at(0).response;
    const auto decoded = nimbra::decodeContentEncoding(response.body, response.headerValue("Content-Encoding"));
    if (!decoded || decoded.value().bytes.size() != r.json.size()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(decoded.value().bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.gzipped.size()));
}

void ParseLargeChunkedResponseOnly(benchmark::State& state) {
  const auto& r = large();
  for (auto _ : state) {
    auto transactions = nimbra::parseHTTPTransactions(nimbra::asBytes(r.request), nimbra::asBytes(r.response), false);
    benchmark::DoNotOptimize(transactions.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.response.size()));
}

void PresentLargeJSONBodyParsed(benchmark::State& state) {
  const auto& r = large();
  const auto transactions = nimbra::parseHTTPTransactions(nimbra::asBytes(r.request), nimbra::asBytes(r.response), false);
  const auto& response = *transactions.at(0).response;
  for (auto _ : state) {
    auto text = response.bodyPresentation(nimbra::PayloadPresentation::parsed, true);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.json.size()));
}

void ParseAndDecodeSessionOf100SmallTransactions(benchmark::State& state) {
  const auto& s = small();
  for (auto _ : state) {
    const auto transactions = nimbra::parseHTTPTransactions(nimbra::asBytes(s.requests), nimbra::asBytes(s.responses), false);
    if (transactions.size() != 100) state.SkipWithError("wrong count");
    for (const auto& t : transactions) {
      const auto decoded = nimbra::decodeContentEncoding(t.response->body, t.response->headerValue("Content-Encoding"));
      benchmark::DoNotOptimize(decoded.ok());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (s.requests.size() + s.responses.size())));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 100));
}

void ZlibInflateOfTheSmallBodies(benchmark::State& state) {
  const auto& s = small();
  const auto transactions = nimbra::parseHTTPTransactions(nimbra::asBytes(s.requests), nimbra::asBytes(s.responses), false);
  Bytes out(65536);
  for (auto _ : state) {
    for (const auto& t : transactions) {
      z_stream stream{};
      inflateInit2(&stream, 31);
      stream.next_in = const_cast<Bytef*>(t.response->body.data());
      stream.avail_in = static_cast<uInt>(t.response->body.size());
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      inflate(&stream, Z_FINISH);
      inflateEnd(&stream);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 100));
}

BENCHMARK(ZlibInflateOfTheLargeBody)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseAndDecodeLargeChunkedGzipJSON)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseLargeChunkedResponseOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(PresentLargeJSONBodyParsed)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibInflateOfTheSmallBodies)->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseAndDecodeSessionOf100SmallTransactions)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatio(const char* label, const std::string& ours, const std::string& baseline) const {
    const auto a = seconds_.find(ours), b = seconds_.find(baseline);
    if (a == seconds_.end() || b == seconds_.end() || b->second <= 0) return;
    std::printf("%-62s %.2fx zlib inflate time\n", label, a->second / b->second);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n2 MiB JSON, gzip (%zu bytes), chunked in 8 KiB chunks:\n", large().gzipped.size());
  reporter.printRatio("  parse + de-chunk + decode vs zlib inflate alone",
                      "ParseAndDecodeLargeChunkedGzipJSON", "ZlibInflateOfTheLargeBody");
  std::printf("Session of 100 small transactions (gzip JSON responses):\n");
  reporter.printRatio("  parse both streams + decode every body vs zlib inflate alone",
                      "ParseAndDecodeSessionOf100SmallTransactions", "ZlibInflateOfTheSmallBodies");
  benchmark::Shutdown();
  return 0;
}
