// The sessions page under load, in two parts.
//
//   nimbra-bench-sessions [--runs N] [--seconds N] [--rate EVENTS_PER_SECOND] [--report-over MS]
//                         [--move-every MS]
//                         [--search-only | --main-thread-only | --rows-only | --headers-only]
//
// Search: 1,000 decrypted sessions holding the reader's whole payload budget (64 MiB, 64 KiB
// each: request and response headers, each with a JSON body mixing Latin text with accents and
// Chinese), searched with a rotating set of queries (hits in hosts, headers, bodies,
// accent- and case-folded hits, Chinese, misses), each pass on a worker thread from a cold match
// cache, N passes (default 200). Prints p50 and p99 from handing the query over to the result
// arriving back, against a plain byte search (memmem) over the same bytes in the same run.
// Target: p99 within 150 ms.
//
// Main thread: the real page over the real model and reader, shown on the offscreen platform,
// with the model refreshing on its own clock. Three phases of N seconds (default 10):
//   idle      nothing is appended and nothing typed (baseline)
//   refresh   another thread appends RATE events per second (default 10,000) to the capture file,
//             so the session list is republished every 1.5 s
//   typing    the same load while a query is typed into the search field, a key every 120 ms,
//             then erased key by key, over and over
// For each phase it prints the longest time one event kept the main thread busy, the p99 of
// events that took over 1 ms, and how many took longer than 16 ms, with the first of those by
// receiver, start time (on the monotonic clock, to find them in `perf record -k
// CLOCK_MONOTONIC`) and how much of it the main thread spent on a processor (--report-over
// lists shorter ones too). Target: never over 16 ms. --main-thread-only skips the search part.
//
// Rows: then the keyboard goes down the list, a Down every 100 ms (--move-every; Home at the last
// row), with the same figures over N seconds. Keys that come faster than the detail's wait for a
// pause (SessionsPageState::kDetailFollowDelay) move through the rows alone; at a slower pace each
// move shows the next session's detail (parse, panels, renders). Target: never over 16 ms.
// --rows-only runs this phase alone (after the list loads).
//
// Huge head: then a response with 20,000 header lines (any server can send one) is appended to
// the file, and once it is listed its session is selected as a click in the list would, with the
// same figures over N seconds from the click (parse, detail, header table and renders), and
// again while the detail column is scrolled a page every 50 ms down to the last header and back.
// Target: no event over 50 ms. --headers-only runs this phase alone (after the list loads).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "app/NimbraAppModel.h"
#include "app/QtMainThreadExecutor.h"
#include "app/Scheduler.h"
#include "bench/support/CaptureFileAppender.h"
#include "bench/support/IdleCaptureTunnel.h"
#include "bench/support/Percentiles.h"
#include "bench/support/SilentPageHost.h"
#include "engine/CaptureLine.h"
#include "engine/TunnelManager.h"
#include "platform/FileDescriptor.h"
#include "records/CaptureEventReader.h"
#include "ui/kit/NimbraPageContext.h"
#include "ui/sessions/core/SessionSearchEngine.h"
#include "ui/sessions/SessionSearchField.h"
#include "ui/sessions/SessionDetailPane.h"
#include "ui/sessions/SessionListPanel.h"
#include "ui/sessions/SessionsHeaderBar.h"
#include "ui/sessions/SessionsPageState.h"
#include "ui/sessions/SessionsView.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace nimbra::bench;  // the shared set-up and timing helpers

constexpr std::size_t kSessions = 1'000;
constexpr std::size_t kPayloadPerSession = nimbra::CaptureEventReader::kPayloadBudgetBytes / kSessions;
constexpr std::size_t kRequestBytes = 16 * 1024;
constexpr double kSearchTargetMilliseconds = 150;
constexpr double kBusyTargetMilliseconds = 16;
constexpr std::size_t kHugeHeadLines = 20'000;
constexpr double kHugeHeadTargetMilliseconds = 50;

// --- Traffic ---

std::string hostOf(std::size_t i) { return "host" + std::to_string(i) + ".shop.example"; }

std::string connectionIDOf(std::size_t i) {
  char id[40];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zX", i);
  return id;
}

// A JSON array of about `size` bytes of the records bodies carry, pretty-printed one record a
// line as services often send them.
std::string jsonBody(std::size_t size, std::size_t seed) {
  static const char* const kRecords[] = {
      "{\"name\":\"Crème brûlée\",\"price\":6.5}", "{\"name\":\"Café au lait\",\"price\":3.5}",
      "{\"title\":\"每日特价商品列表\",\"stock\":12}", "{\"note\":\"Größe M, Farbe grün\",\"qty\":2}",
      "{\"sku\":\"A-77-QX\",\"tags\":[\"bakery\",\"fresh\"]}", "{\"city\":\"Zürich\",\"zip\":\"8001\"}",
  };
  std::string body = "[\n";
  std::size_t n = seed;
  while (body.size() + 64 < size) {
    body += "  ";
    body += kRecords[n++ % std::size(kRecords)];
    body += ",\n";
  }
  body += "  {\"end\":true}\n]\n";
  return body;
}

std::string requestOf(std::size_t i) {
  const std::string body = jsonBody(kRequestBytes - 200, i);
  return "POST /api/orders/" + std::to_string(i) + " HTTP/1.1\r\nHost: " + hostOf(i) +
         "\r\nContent-Type: application/json\r\nX-Request-Token: tk-" + std::to_string(i * 7919) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string responseOf(std::size_t i) {
  const std::string body = jsonBody(kPayloadPerSession - kRequestBytes - 200, i + 3);
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A response with `kHugeHeadLines` header lines: mostly short values, every 40th a long one that
// wraps, and a few repeated names, as a misbehaving server or tracker might send.
std::string hugeHeadResponse() {
  std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  for (std::size_t i = 0; i < kHugeHeadLines; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "X-Trace-%05zu", i % 7 == 0 ? std::size_t{7} : i);
    std::string value = "segment=" + std::to_string(i * 7919 % 100'003) + "; region=eu-west; hop=" + std::to_string(i % 17);
    if (i % 40 == 0) {
      while (value.size() < 320) value += "; detail=" + std::to_string(value.size() * 31);
    }
    response += name;
    response += ": ";
    response += value;
    response += "\r\n";
  }
  const std::string body = "{\"ok\":true}";
  response += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return response;
}

std::vector<nimbra::CaptureSession> makeSessions() {
  std::vector<nimbra::CaptureSession> sessions;
  sessions.reserve(kSessions);
  for (std::size_t i = 0; i < kSessions; ++i) {
    nimbra::CaptureEvent event;
    event.connectionID = connectionIDOf(i);
    event.remoteHost = hostOf(i);
    event.remotePort = 443;
    event.transportProtocol = "tcp";
    event.timestamp = 1'790'000'000.0 + static_cast<double>(i);
    event.captureType = "https-plaintext";
    event.decrypted = true;
    event.direction = "outbound";
    const std::string request = requestOf(i);
    auto session = nimbra::CaptureSession::initFromEvent(
        event, std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()));
    event.direction = "inbound";
    const std::string response = responseOf(i);
    session.applyEvent(event, std::span(reinterpret_cast<const std::uint8_t*>(response.data()), response.size()));
    sessions.push_back(std::move(session));
  }
  return sessions;
}

// --- Search ---

// A worker thread that runs one job at a time, as the page's search runner does.
class Worker {
 public:
  Worker() : thread_([this] { run(); }) {}
  ~Worker() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // Runs `job` on the worker and returns once it finished.
  void runAndWait(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    job_ = std::move(job);
    done_ = false;
    wake_.notify_all();
    finished_.wait(lock, [&] { return done_; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stopping_ || job_; });
      if (stopping_) return;
      auto job = std::move(job_);
      job_ = nullptr;
      lock.unlock();
      job();
      lock.lock();
      done_ = true;
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::function<void()> job_;
  bool done_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

std::size_t plainByteSearch(const std::vector<nimbra::CaptureSession>& sessions, const std::string& query) {
  std::size_t hits = 0;
  for (const auto& session : sessions) {
    bool hit = session.displayAddress().find(query) != std::string::npos;
    for (const auto* stream : {&session.plaintextRequestData, &session.plaintextResponseData}) {
      const auto bytes = stream->view();
      const auto length = std::min<std::size_t>(bytes.size(), nimbra::SessionsPageState::kMaximumListSearchBytes);
      hit = hit || ::memmem(bytes.data(), length, query.data(), query.size()) != nullptr;
    }
    hits += hit ? 1 : 0;
  }
  return hits;
}

int runSearchBench(int runs) {
  const auto sessions = makeSessions();
  std::size_t retained = 0;
  for (const auto& session : sessions) retained += static_cast<std::size_t>(session.retainedPayloadBytes());
  std::printf("search: %zu sessions holding %.1f MiB, %d passes from a cold match cache\n", sessions.size(),
              static_cast<double>(retained) / 1048576.0, runs);

  {
    // What the page pays on the main thread for each copy of the session list it takes.
    std::vector<double> copies;
    for (int i = 0; i < 20; ++i) {
      const auto start = Clock::now();
      auto copy = sessions;
      copies.push_back(millisecondsSince(start));
    }
    const auto copy = percentiles(copies);
    std::printf("  copying the %zu sessions: p50 %.2f ms, max %.2f ms\n", sessions.size(), copy.p50, copy.max);
  }
  // What a user types: a host, a header value, body words with and without their accents and in
  // another case, Chinese, a start line, and texts found nowhere.
  const std::vector<std::string> queries = {"host417",  "tk-55433", "creme brulee", "CAFÉ", "特价商品",
                                            "zurich",   "POST /api/orders/9", "nothing-like-this", "grün",
                                            "a-77-qx", "不存在的词"};
  Worker worker;
  // The first pass also builds the process-wide table of folded characters the texts use; it is
  // reported by itself.
  {
    const auto start = Clock::now();
    worker.runAndWait([&] {
      nimbra::runSessionSearch(sessions, queries.back(), "全部", nimbra::SessionsPageState::kMaximumListSearchBytes, {});
    });
    std::printf("  first pass of the process (builds the fold table): %.2f ms\n", millisecondsSince(start));
  }
  std::vector<double> times;
  std::vector<double> slowestPerQuery(queries.size());
  std::vector<double> baseline;
  std::vector<std::size_t> hitCounts(queries.size());
  for (int run = 0; run < runs; ++run) {
    const auto& query = queries[static_cast<std::size_t>(run) % queries.size()];
    nimbra::SessionSearchOutput output;
    const auto start = Clock::now();
    worker.runAndWait([&] {
      output = nimbra::runSessionSearch(sessions, query, "全部", nimbra::SessionsPageState::kMaximumListSearchBytes, {});
    });
    times.push_back(millisecondsSince(start));
    auto& slowest = slowestPerQuery[static_cast<std::size_t>(run) % queries.size()];
    slowest = std::max(slowest, times.back());
    hitCounts[static_cast<std::size_t>(run) % queries.size()] = output.results.size();

    std::size_t plainHits = 0;
    const auto plainStart = Clock::now();
    worker.runAndWait([&] { plainHits = plainByteSearch(sessions, query); });
    baseline.push_back(millisecondsSince(plainStart));
    if (plainHits > output.results.size()) std::printf("  unexpected: %s\n", query.c_str());
  }
  for (std::size_t i = 0; i < queries.size(); ++i) {
    std::printf("  %-22s %4zu sessions, slowest pass %7.2f ms\n", queries[i].c_str(), hitCounts[i], slowestPerQuery[i]);
  }
  const auto search = percentiles(times);
  const auto plain = percentiles(baseline);
  std::printf("query to result  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", search.p50, search.p99, search.max);
  std::printf("plain memmem     p50 %7.2f ms  p99 %7.2f ms  (folded search p50 %.1fx, p99 %.1fx that)\n", plain.p50,
              plain.p99, plain.p50 > 0 ? search.p50 / plain.p50 : 0.0, plain.p99 > 0 ? search.p99 / plain.p99 : 0.0);
  std::printf("target p99 < %.0f ms: %s (%.2f ms)\n", kSearchTargetMilliseconds,
              search.p99 < kSearchTargetMilliseconds ? "met" : "NOT met", search.p99);
  return 0;
}

// --- Main thread ---

double threadCpuMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times every event the main thread handles at the top level (nested dispatches count towards
// the event that started them).
class TimedApplication final : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      if (event->type() == QEvent::Paint && receiver == page_) {
        const QRect painted = static_cast<QPaintEvent*>(event)->region().boundingRect();
        pagePainted_ = std::max(pagePainted_, static_cast<double>(painted.width()) * painted.height());
      }
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    // Read before the event: a receiver may delete itself while handling it (a single-shot
    // timer does). Class names are static strings.
    const char* receiverClass = receiver->metaObject()->className();
    const char* parentClass = receiver->parent() ? receiver->parent()->metaObject()->className() : "";
    const QEvent::Type type = event->type();
    const auto start = Clock::now();
    const double cpuStart = threadCpuMilliseconds();
    pagePainted_ = 0;
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    if (recording_) {
      const double milliseconds = millisecondsSince(start);
      if (milliseconds > 1.0) busy_.push_back(milliseconds);
      if (milliseconds > longest_) {
        longest_ = milliseconds;
        longestType_ = type;
      }
      if (milliseconds > reportOver_ && slow_.size() < kSlowEventsKept) {
        const double pageArea = page_ ? static_cast<double>(page_->width()) * page_->height() : 0;
        slow_.push_back(SlowEvent{milliseconds, threadCpuMilliseconds() - cpuStart,
                                  pageArea > 0 ? pagePainted_ / pageArea : 0,
                                  std::chrono::duration<double>(start.time_since_epoch()).count(),
                                  type, receiverClass, parentClass});
      }
      ++events_;
    }
    return handled;
  }

  void startRecording() {
    busy_.clear();
    slow_.clear();
    longest_ = 0;
    events_ = 0;
    recording_ = true;
  }
  void stopRecording() { recording_ = false; }

  // Which receivers kept the main thread busy too long, to know where to look.
  struct SlowEvent {
    double milliseconds;
    double cpuMilliseconds;  // of those, the main thread ran this long (the rest it waited for a processor)
    double pagePaintedShare;  // the largest part of the page its own painting covered (1: all of it)
    double startSeconds;  // on the monotonic clock, to find the event in a profile (perf record -k CLOCK_MONOTONIC)
    QEvent::Type type;
    std::string receiver;
    std::string receiverParent;
  };
  static constexpr std::size_t kSlowEventsKept = 12;

  // Events longer than this are listed (the target by default).
  double reportOver_ = kBusyTargetMilliseconds;
  // The page whose repainted area is reported with each listed event.
  QWidget* page_ = nullptr;
  std::vector<double> busy_;
  std::vector<SlowEvent> slow_;
  double longest_ = 0;
  QEvent::Type longestType_ = QEvent::None;
  std::size_t events_ = 0;

 private:
  int depth_ = 0;
  bool recording_ = false;
  double pagePainted_ = 0;
};

std::shared_ptr<const nimbra::CaptureConnectionInfo> connectionOf(std::size_t i) {
  auto info = std::make_shared<nimbra::CaptureConnectionInfo>();
  info->connectionID = connectionIDOf(i);
  info->remoteHost = hostOf(i);
  info->remotePort = 443;
  return info;
}

std::string eventLine(const std::shared_ptr<const nimbra::CaptureConnectionInfo>& connection, bool outbound,
                      std::string payload) {
  nimbra::CaptureEventRecord event;
  event.timestamp = nimbra::captureTimestampNow();
  event.connection = connection;
  event.direction = outbound ? nimbra::CaptureDirection::outbound : nimbra::CaptureDirection::inbound;
  event.captureType = nimbra::CaptureType::httpsPlaintext;
  event.decrypted = true;
  event.length = payload.size();
  event.keptPayload = std::move(payload);
  return *nimbra::encodeCaptureEventLine(event);
}

void spinEventLoop(std::chrono::milliseconds duration) {
  const auto until = Clock::now() + duration;
  while (Clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(1ms);
  }
}

// Types `text` into the field a key every 120 ms, waits, then erases it a key at a time, for as
// long as the timer runs.
class Typist : public QObject {
 public:
  explicit Typist(QLineEdit* edit) : edit_(edit) {
    connect(&timer_, &QTimer::timeout, this, [this] { step(); });
  }
  void start() { timer_.start(120); }
  void stop() { timer_.stop(); }
  int keys() const { return keys_; }

 private:
  void press(int key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(edit_, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(edit_, &up);
    ++keys_;
  }

  void step() {
    static const QStringList kQueries = {QStringLiteral("host42"), QStringLiteral("crème"), QStringLiteral("特价商品"),
                                         QStringLiteral("tk-3")};
    const QString& query = kQueries[query_ % kQueries.size()];
    if (pause_ > 0) {
      --pause_;
      return;
    }
    if (!erasing_) {
      if (typed_ < query.size()) {
        press(Qt::Key_unknown, query.mid(typed_++, 1));
        if (typed_ == query.size()) {
          erasing_ = true;
          pause_ = 8;  // let the search come back
        }
      }
    } else if (typed_ > 0) {
      press(Qt::Key_Backspace, QString());
      --typed_;
    } else {
      erasing_ = false;
      ++query_;
      pause_ = 4;
    }
  }

  QLineEdit* edit_;
  QTimer timer_;
  int typed_ = 0;
  int query_ = 0;
  int pause_ = 0;
  bool erasing_ = false;
  int keys_ = 0;
};

void printBusy(const char* name, const TimedApplication& app, const Percentiles* baseline) {
  const auto busy = percentiles(app.busy_);
  std::printf("%-8s events %7zu  longest %7.2f ms (event type %d)  over 1 ms: %5zu, p99 %6.2f ms  over 16 ms: %zu",
              name, app.events_, app.longest_, static_cast<int>(app.longestType_), busy.count, busy.p99,
              static_cast<std::size_t>(std::count_if(app.busy_.begin(), app.busy_.end(),
                                                     [](double ms) { return ms > kBusyTargetMilliseconds; })));
  if (baseline && baseline->max > 0) std::printf("  (longest %.1fx idle)", app.longest_ / baseline->max);
  std::printf("\n");
  for (const auto& slow : app.slow_) {
    std::printf("         over %2.0f ms: %6.2f ms (%5.2f ms on a processor, %3.0f%% of the page painted) at %.6f s, event type "
                "%d to %s (in %s)\n",
                app.reportOver_, slow.milliseconds, slow.cpuMilliseconds, 100 * slow.pagePaintedShare, slow.startSeconds,
                static_cast<int>(slow.type), slow.receiver.c_str(), slow.receiverParent.c_str());
  }
}

// The keyboard in the list: Down every `interval`, Home from the last row, for `seconds`.
double runRowMovesPhase(TimedApplication& app, nimbra::SessionsView& view, int seconds,
                        std::chrono::milliseconds interval) {
  // Every session listed again, whatever the typing left in the field.
  view.state().clearSearch();
  spinEventLoop(2s);
  QListView* list = view.listPanel()->listView();
  list->setFocus(Qt::OtherFocusReason);
  int moves = 0;
  QTimer mover;
  QObject::connect(&mover, &QTimer::timeout, [&] {
    const bool last = list->currentIndex().row() + 1 >= list->model()->rowCount();
    const int key = last ? Qt::Key_Home : Qt::Key_Down;
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &up);
    ++moves;
  });
  app.startRecording();
  const double cpuStart = threadCpuMilliseconds();
  mover.start(interval);
  spinEventLoop(std::chrono::seconds(seconds));
  mover.stop();
  const double cpu = threadCpuMilliseconds() - cpuStart;
  app.stopRecording();
  printBusy("rows", app, nullptr);
  // The main thread's own processor time holds steady on a busy machine, where stretches of
  // wall time grow with the load.
  const bool detailEachMove = interval > nimbra::SessionsPageState::kDetailFollowDelay;
  std::printf("         %d moves down the list, one every %lld ms, %s; the main thread spent %.0f ms on a processor "
              "(%.2f ms a move)\n",
              moves, static_cast<long long>(interval.count()),
              detailEachMove ? "each showing the next session's detail" : "the detail following where they pause",
              cpu, moves > 0 ? cpu / moves : 0.0);
  std::printf("target: moving down the list never busy over %.0f ms: %s (longest %.2f ms)\n", kBusyTargetMilliseconds,
              app.longest_ <= kBusyTargetMilliseconds ? "met" : "NOT met", app.longest_);
  return app.longest_;
}

// Appends the connection of the huge head, selects it once it is listed, and times the main
// thread from the click on; then while its detail column is scrolled to the end and back.
double runHugeHeadPhase(TimedApplication& app, nimbra::NimbraAppModel& model, nimbra::SessionsView& view,
                        const std::filesystem::path& file, int seconds) {
  const std::size_t index = kSessions;
  const auto connection = connectionOf(index);
  const std::string response = hugeHeadResponse();
  {
    // One event a chunk, as the writer records a long head arriving.
    constexpr std::size_t kChunk = 32 * 1024;
    std::string lines = eventLine(connection, true, "GET /trace HTTP/1.1\r\nHost: " + hostOf(index) + "\r\n\r\n");
    for (std::size_t offset = 0; offset < response.size(); offset += kChunk)
      lines += eventLine(connection, false, response.substr(offset, kChunk));
    nimbra::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    nimbra::bench::appendAll(fd.get(), lines);
  }
  const std::string id = connectionIDOf(index);
  const auto listed = [&] {
    for (const auto& session : model.sessions())
      if (session.id == id) return true;
    return false;
  };
  const auto waitStart = Clock::now();
  while (!listed() && Clock::now() - waitStart < 60s) spinEventLoop(100ms);
  if (!listed()) {
    std::printf("headers  the session of the huge head was never listed\n");
    return 0;
  }
  spinEventLoop(2s);
  std::printf("huge head: a response of %zu header lines (%.1f KiB), selected as a click would\n", kHugeHeadLines,
              static_cast<double>(response.size()) / 1024.0);

  app.startRecording();
  view.state().selectSession(id);
  spinEventLoop(std::chrono::seconds(seconds));
  app.stopRecording();
  printBusy("select", app, nullptr);
  const double selecting = app.longest_;

  // A hundred steps down to the end of the column and back up, one every 50 ms.
  QScrollBar* bar = view.detailPane()->scrollArea()->verticalScrollBar();
  QTimer scroller;
  int direction = 1;
  QObject::connect(&scroller, &QTimer::timeout, [&] {
    const int step = std::max(bar->pageStep(), (bar->maximum() - bar->minimum()) / 100);
    if (direction > 0 && bar->value() >= bar->maximum()) direction = -1;
    if (direction < 0 && bar->value() <= bar->minimum()) direction = 1;
    bar->setValue(bar->value() + direction * step);
  });
  app.startRecording();
  scroller.start(50);
  spinEventLoop(std::chrono::seconds(seconds));
  scroller.stop();
  app.stopRecording();
  printBusy("scroll", app, nullptr);
  std::printf("         the detail column is %d px tall\n", bar->maximum() + bar->pageStep());
  const double longest = std::max(selecting, app.longest_);
  std::printf("target: selecting and scrolling the huge head never busy over %.0f ms: %s (longest %.2f ms)\n",
              kHugeHeadTargetMilliseconds, longest <= kHugeHeadTargetMilliseconds ? "met" : "NOT met", longest);
  return longest;
}

// Idle, then while another thread appends `rate` events a second, then while a query is typed.
// `pageShares` gathers the page's share of each publication.
void runLoadPhases(TimedApplication& app, nimbra::NimbraAppModel& model, nimbra::SessionsView& view,
                   const std::filesystem::path& file, int seconds, std::size_t rate, std::vector<double>& pageShares) {
  app.startRecording();
  spinEventLoop(std::chrono::seconds(seconds));
  app.stopRecording();
  Percentiles idleLongest;
  idleLongest.max = app.longest_;
  printBusy("idle", app, nullptr);

  std::atomic<bool> stop{false};
  std::atomic<std::size_t> appended{0};
  // Small events to the connections in turn.
  std::vector<std::shared_ptr<const nimbra::CaptureConnectionInfo>> connections;
  for (std::size_t i = 0; i < kSessions; ++i) connections.push_back(connectionOf(i));
  const auto smallEvent = [&](std::size_t n) {
    return eventLine(connections[n % kSessions], n % 2 == 0, "{\"tick\":" + std::to_string(n) + "}");
  };
  std::thread writer(nimbra::bench::appendLinesAtRate, file, rate, std::cref(stop), std::ref(appended), smallEvent);
  int republished = 0;
  const auto counting = QObject::connect(&model, &nimbra::NimbraAppModel::sessionsChanged, [&] { ++republished; });

  pageShares.clear();
  app.startRecording();
  spinEventLoop(std::chrono::seconds(seconds));
  app.stopRecording();
  printBusy("refresh", app, &idleLongest);
  std::printf("         the session list was republished %d times; the page's handlers took at most %.2f ms of one\n",
              republished, percentiles(pageShares).max);
  const double refreshLongest = app.longest_;

  Typist typist(view.headerBar()->searchField()->lineEdit());
  republished = 0;
  pageShares.clear();
  app.startRecording();
  typist.start();
  spinEventLoop(std::chrono::seconds(seconds));
  typist.stop();
  app.stopRecording();
  printBusy("typing", app, &idleLongest);
  std::printf("         %d keys typed, the session list was republished %d times; the page's handlers took at most %.2f ms of one\n",
              typist.keys(), republished, percentiles(pageShares).max);
  stop = true;
  writer.join();
  // The counter lives on this stack frame; later phases publish sessions too.
  QObject::disconnect(counting);
  std::printf("         appended %zu events (%.0f/s)\n", appended.load(),
              static_cast<double>(appended.load()) / (2.0 * seconds));
  const double longest = std::max(refreshLongest, app.longest_);
  std::printf("target: the main thread never busy over %.0f ms under load: %s (longest %.2f ms)\n",
              kBusyTargetMilliseconds, longest <= kBusyTargetMilliseconds ? "met" : "NOT met", longest);
}

enum class Phases { all, rowsOnly, headersOnly };

int runMainThreadBench(TimedApplication& app, int seconds, std::size_t rate, Phases phases,
                       std::chrono::milliseconds moveInterval) {
  std::string pattern = (std::filesystem::temp_directory_path() / "nimbra-bench-sessions-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  const auto file = folder / nimbra::TunnelManager::kCaptureFileName;
  {
    // Every connection with its request and response first: the whole payload budget.
    nimbra::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    for (std::size_t i = 0; i < kSessions; ++i) {
      const auto connection = connectionOf(i);
      nimbra::bench::appendAll(fd.get(),
                               eventLine(connection, true, requestOf(i)) + eventLine(connection, false, responseOf(i)));
    }
  }

  auto scheduler = std::make_shared<nimbra::QtScheduler>();
  auto model = std::make_unique<nimbra::NimbraAppModel>(nimbra::bench::idleCaptureDependencies(
      folder, std::make_shared<nimbra::QtMainThreadExecutor>(), scheduler));
  // The page's own share of each publication: its handlers run between these two, in the order
  // they were connected.
  Clock::time_point publicationStart;
  std::vector<double> pageShares;
  QObject::connect(model.get(), &nimbra::NimbraAppModel::sessionsChanged, [&] { publicationStart = Clock::now(); });
  nimbra::bench::SilentPageHost host;
  auto view = std::make_unique<nimbra::SessionsView>(nimbra::NimbraPageContext{*model, host, *scheduler}, nullptr);
  QObject::connect(model.get(), &nimbra::NimbraAppModel::sessionsChanged,
                   [&] { pageShares.push_back(millisecondsSince(publicationStart)); });
  app.page_ = view.get();
  view->resize(1500, 960);
  view->show();
  model->start();

  const auto loadStart = Clock::now();
  while (model->sessions().size() < kSessions && Clock::now() - loadStart < 180s) spinEventLoop(100ms);
  std::printf("main thread: the page over %zu sessions (read in %.1f s), %d s per phase, %zu events/s appended\n",
              model->sessions().size(), millisecondsSince(loadStart) / 1000.0, seconds, rate);
  // Let the first list, selection and paints settle.
  spinEventLoop(3s);

  if (phases == Phases::all) runLoadPhases(app, *model, *view, file, seconds, rate, pageShares);
  if (phases != Phases::headersOnly) runRowMovesPhase(app, *view, seconds, moveInterval);
  if (phases != Phases::rowsOnly) runHugeHeadPhase(app, *model, *view, file, seconds);

  app.page_ = nullptr;
  view.reset();
  model.reset();
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  int seconds = 10;
  std::size_t rate = 10'000;
  bool searchOnly = false;
  bool mainThreadOnly = false;
  Phases phases = Phases::all;
  double reportOver = kBusyTargetMilliseconds;
  std::chrono::milliseconds moveInterval{100};
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--seconds" && i + 1 < argc) {
      seconds = std::max(2, std::atoi(argv[++i]));
    } else if (argument == "--rate" && i + 1 < argc) {
      rate = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    } else if (argument == "--report-over" && i + 1 < argc) {
      reportOver = std::max(1.0, std::atof(argv[++i]));
    } else if (argument == "--move-every" && i + 1 < argc) {
      moveInterval = std::chrono::milliseconds(std::max(10, std::atoi(argv[++i])));
    } else if (argument == "--search-only") {
      searchOnly = true;
    } else if (argument == "--main-thread-only") {
      mainThreadOnly = true;
    } else if (argument == "--headers-only") {
      mainThreadOnly = true;
      phases = Phases::headersOnly;
    } else if (argument == "--rows-only") {
      mainThreadOnly = true;
      phases = Phases::rowsOnly;
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--seconds N] [--rate EVENTS_PER_SECOND] [--report-over MS] [--move-every MS] [--search-only | --main-thread-only | --rows-only | --headers-only]\n", argv[0]);
      return 2;
    }
  }
  if (!mainThreadOnly) runSearchBench(runs);
  if (searchOnly) return 0;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApplication app(argc, argv);
  app.reportOver_ = reportOver;
  return runMainThreadBench(app, seconds, rate, phases, moveInterval);
}
