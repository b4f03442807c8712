#include "tests/ui/sessions/CapturedSessionsFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <system_error>

#include "engine/LocalCaptureWriter.h"

namespace nimbra::test {

namespace {

using namespace std::chrono_literals;

// Records chunks of connections the way the proxy does, each a second after the last.
class CaptureScript {
 public:
  explicit CaptureScript(std::shared_ptr<LocalCaptureWriter> writer) : writer_(std::move(writer)) {}

  std::shared_ptr<const CaptureConnectionInfo> connection(const char* id, const char* host, std::uint16_t port) {
    auto info = std::make_shared<CaptureConnectionInfo>();
    info->connectionID = id;
    info->remoteHost = host;
    info->remotePort = port;
    return info;
  }

  void chunk(const std::shared_ptr<const CaptureConnectionInfo>& connection, CaptureDirection direction,
             CaptureType type, bool decrypted, std::string payload, bool metadataOnly = false,
             std::uint64_t length = 0) {
    CaptureEventRecord event;
    event.timestamp = (time_ += 1.0);
    event.connection = connection;
    event.direction = direction;
    event.captureType = type;
    event.decrypted = decrypted;
    event.metadataOnly = metadataOnly;
    event.length = length != 0 ? length : payload.size();
    event.keptPayload = metadataOnly ? std::string() : std::move(payload);
    writer_->writeCaptureEvent(std::move(event));
  }

 private:
  std::shared_ptr<LocalCaptureWriter> writer_;
  double time_ = 1'790'000'000;
};

std::string gzip(std::string_view text) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(compressBound(static_cast<uLong>(text.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string response(std::string_view status, std::string_view type, std::string_view body,
                     std::string_view extraHeaders = "") {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extraHeaders) + "\r\n" +
         std::string(body);
}

}  // namespace

CapturedSessions writeCapturedSessions(const std::filesystem::path& folder) {
  std::error_code error;
  auto writer = LocalCaptureWriter::open(folder, LocalProxyConfiguration{}, error);
  EXPECT_TRUE(writer) << error.message();
  CaptureScript script(writer);
  CapturedSessions ids;
  using D = CaptureDirection;
  using T = CaptureType;

  const auto api = script.connection("0B9E1A52-4C1D-4F3B-9C53-1D0A7E2F6A01", "api.example.test", 80);
  ids.api = api->connectionID;
  script.chunk(api, D::outbound, T::http, false,
               "GET /v1/menu?lang=fr HTTP/1.1\r\nHost: api.example.test\r\nAccept: application/json\r\n"
               "User-Agent: curl/7.88.1\r\n\r\n");
  script.chunk(api, D::inbound, T::http, false,
               response("200 OK", "application/json; charset=utf-8",
                        R"({"items":[{"name":"Café au lait","price":3.5},{"name":"Croissant","price":2.1}],"total":2})"));

  const auto shop = script.connection("5F3C2B10-8E7A-4D21-A9B4-3C6D2E1F0B02", "shop.example.test", 443);
  ids.shop = shop->connectionID;
  const std::string page = "<!doctype html><html><head><title>Shop</title></head><body><h1>Welcome</h1></body></html>";
  script.chunk(shop, D::outbound, T::httpsPlaintext, true,
               "GET / HTTP/1.1\r\nHost: shop.example.test\r\nAccept: text/html\r\nAccept-Encoding: gzip\r\n\r\n");
  script.chunk(shop, D::inbound, T::httpsPlaintext, true,
               response("200 OK", "text/html; charset=utf-8", gzip(page), "Content-Encoding: gzip\r\n"));
  script.chunk(shop, D::outbound, T::httpsPlaintext, true,
               "POST /cart HTTP/1.1\r\nHost: shop.example.test\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: 23\r\n\r\nitem=croissant&count=2\n");
  script.chunk(shop, D::inbound, T::httpsPlaintext, true,
               "HTTP/1.1 302 Found\r\nLocation: /cart\r\nContent-Length: 0\r\n\r\n");
  script.chunk(shop, D::outbound, T::httpsPlaintext, true,
               "GET /missing-page HTTP/1.1\r\nHost: shop.example.test\r\n\r\n");
  script.chunk(shop, D::inbound, T::httpsPlaintext, true, response("404 Not Found", "text/plain", "no such page"));

  const auto cdn = script.connection("9A1D4E77-2B3C-4A5D-8E6F-7A8B9C0D1E03", "cdn.example.test", 443);
  ids.cdn = cdn->connectionID;
  script.chunk(cdn, D::outbound, T::transport, false, std::string("\x16\x03\x01\x00\xf4\x01\x00\x00\xf0\x03\x03", 11) +
                                                          std::string(120, '\x5a'));
  script.chunk(cdn, D::inbound, T::transport, false, std::string("\x16\x03\x03\x00\x7a\x02\x00\x00\x76\x03\x03", 11) +
                                                         std::string(4000, '\xa7'));

  const auto ipv6 = script.connection("C4B2A190-7D6E-4F5A-B3C2-D1E0F9A8B704", "::1", 8080);
  ids.ipv6 = ipv6->connectionID;
  script.chunk(ipv6, D::outbound, T::http, false,
               "POST /upload HTTP/1.1\r\nHost: [::1]:8080\r\nContent-Type: application/json\r\nContent-Length: 17\r\n\r\n"
               "{\"file\":\"a.txt\"}\n");
  script.chunk(ipv6, D::inbound, T::http, false,
               response("500 Internal Server Error", "application/json", R"({"error":"disk full"})"));

  const auto tracker = script.connection("E7F6D5C4-B3A2-4918-8F7E-6D5C4B3A2905", "tracker.example.test", 443);
  ids.tracker = tracker->connectionID;
  script.chunk(tracker, D::outbound, T::transportMetadata, false, std::string(), true, 517);
  script.chunk(tracker, D::inbound, T::transportMetadata, false, std::string(), true, 2048);

  const auto poll = script.connection("1D2C3B4A-5F6E-4D7C-8B9A-0F1E2D3C4B06", "poll.example.test", 443);
  ids.poll = poll->connectionID;
  for (int i = 0; i < 20; ++i) {
    script.chunk(poll, D::outbound, T::httpsPlaintext, true,
                 "GET /events?since=" + std::to_string(i) + " HTTP/1.1\r\nHost: poll.example.test\r\n\r\n");
    script.chunk(poll, D::inbound, T::httpsPlaintext, true,
                 response("200 OK", "application/json", "{\"event\":" + std::to_string(i) + "}"));
  }

  writer->flush();
  writer->close();
  return ids;
}

CapturedSessionsModel::CapturedSessionsModel() {
  sessions = writeCapturedSessions(environment.dataFolder.path());
  auto dependencies = environment.dependencies();
  dependencies.reader = std::make_shared<EventReaderCaptureFileReader>(*environment.mainThread);
  model = std::make_unique<NimbraAppModel>(std::move(dependencies));
}

void CapturedSessionsModel::load() {
  model->start();
  ASSERT_TRUE(environment.pumpUntil([&] { return model->sessions().size() == 6; }))
      << "the model lists " << model->sessions().size() << " sessions";
}

void appendCapturedChunk(const std::filesystem::path& folder, int sequence, const std::string& connectionID,
                         const std::string& host, std::uint16_t port, const std::string& payload, bool outbound) {
  std::error_code error;
  auto writer = LocalCaptureWriter::open(folder, LocalProxyConfiguration{}, error);
  ASSERT_TRUE(writer) << error.message();
  auto connection = std::make_shared<CaptureConnectionInfo>();
  connection->connectionID = connectionID;
  connection->remoteHost = host;
  connection->remotePort = port;
  CaptureEventRecord event;
  event.timestamp = 1'790'001'000 + static_cast<double>(sequence);
  event.connection = std::move(connection);
  event.direction = outbound ? CaptureDirection::outbound : CaptureDirection::inbound;
  event.captureType = CaptureType::http;
  event.length = payload.size();
  event.keptPayload = payload;
  writer->writeCaptureEvent(std::move(event));
  writer->flush();
  writer->close();
}

void waitForNewSessionRevision(AppModelTestEnvironment& environment, const NimbraAppModel& model) {
  const auto before = model.publishedSessionRevision();
  for (int tick = 0; tick < 10 && model.publishedSessionRevision() == before; ++tick) {
    environment.scheduler->advance(NimbraAppModel::kSessionListInterval);
    environment.pumpUntil([&] { return model.publishedSessionRevision() != before; }, 1s);
  }
  ASSERT_NE(model.publishedSessionRevision(), before) << "the model published no newer session list";
}

void CapturedSessionsModel::appendChunk(const std::string& connectionID, const std::string& host, std::uint16_t port,
                                        const std::string& payload, bool outbound) {
  appendCapturedChunk(environment.dataFolder.path(), ++appended_, connectionID, host, port, payload, outbound);
}

void CapturedSessionsModel::waitForNewRevision() { waitForNewSessionRevision(environment, *model); }

void CapturedSessionsModel::advance(std::chrono::milliseconds step) {
  environment.scheduler->advance(step);
  environment.pumpUntil([] { return false; }, 50ms);
}

}  // namespace nimbra::test
