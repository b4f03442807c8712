// Showing a 2 MiB JSON response body in the payload panel, highlighted for a search query, and
// its hex view:
//   build/bench/payload/nimbra-bench-payload
// First Google Benchmark's table of the background work (the render with tokenizing and
// highlighting, against the body presentation alone as the baseline) and of one full paint of
// the panel, then whole runs of the panel from selection to text shown, offscreen: how long the
// render took on its thread, the longest stretch the main thread was busy without returning to
// its event loop, and the slowest events of those runs with the widgets whose paints took longest.
// Targets: render under 200 ms; no main-thread stretch over 16 ms; a screen reader's questions
// about the body (BM_ScreenReaderQuestions) answered in a few milliseconds.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Scheduler.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/sessions/payload/PayloadAccessibility.h"
#include "ui/sessions/payload/PayloadPanelState.h"
#include "ui/sessions/payload/PayloadPresentationPicker.h"
#include "ui/sessions/payload/PayloadTextView.h"
#include "ui/sessions/payload/PreparedPayload.h"
#include "ui/sessions/payload/SessionPayloadPanel.h"

namespace {

using namespace nimbra;

constexpr std::size_t kBodyBytes = 2 * 1024 * 1024;

// An API response as sites send it, minified: a page of orders with nested customers, escaped
// strings, non-ASCII names, numbers, booleans and nulls.
std::string apiResponse(std::size_t size) {
  std::string json = R"({"page":1,"orders":[)";
  for (int n = 0; json.size() < size - 64; ++n) {
    if (n) json += ",";
    const std::string id = std::to_string(100000 + n);
    json += R"({"order":)" + id + R"(,"item":"item )" + std::to_string(n % 977) + R"(","customer":{"name":"Zoë Müller )" +
            std::to_string(n % 31) + R"(","email":"user)" + id + R"(@example.test","vip":)" +
            (n % 7 ? "false" : "true") + R"(},"total":)" + std::to_string(n % 500) + "." + std::to_string(n % 100) +
            R"(,"note":"line one
line "two"","coupon":null})";
  }
  json += R"(],"more":true})";
  return json;
}

const std::shared_ptr<const NimbraHTTPMessage>& jsonResponse() {
  static const std::shared_ptr<const NimbraHTTPMessage> message = [] {
    auto m = std::make_shared<NimbraHTTPMessage>();
    m->kind = NimbraHTTPMessage::Kind::response;
    m->startLine = "HTTP/1.1 200 OK";
    m->headers = {{"Content-Type", "application/json; charset=utf-8"}};
    const std::string body = apiResponse(kBodyBytes);
    m->body.assign(body.begin(), body.end());
    m->bodyIsComplete = true;
    return m;
  }();
  return message;
}

DetailPayload jsonPayload(const std::string& id) {
  const auto& message = jsonResponse();
  return DetailPayload{id, "Response body", "doc.text", static_cast<std::int64_t>(message->body.size()),
                       DetailPayloadAccent::response, DetailPayloadContent::body(message, "")};
}

void BM_BaselineBodyPresentation(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(jsonResponse()->bodyPresentation(PayloadPresentation::parsed, true));
}
BENCHMARK(BM_BaselineBodyPresentation)->Unit(benchmark::kMillisecond);

void BM_RenderParsedHighlighted(benchmark::State& state) {
  const auto content = DetailPayloadContent::body(jsonResponse(), "");
  const PayloadSearchQuery query("item");
  for (auto _ : state) benchmark::DoNotOptimize(preparePayload(content, PayloadPresentation::parsed, query));
}
BENCHMARK(BM_RenderParsedHighlighted)->Unit(benchmark::kMillisecond);

void BM_RenderHex(benchmark::State& state) {
  const auto content = DetailPayloadContent::body(jsonResponse(), "");
  const PayloadSearchQuery query("item");
  for (auto _ : state) benchmark::DoNotOptimize(preparePayload(content, PayloadPresentation::hex, query));
}
BENCHMARK(BM_RenderHex)->Unit(benchmark::kMillisecond);

// Painting the whole panel, as the window does after every change that repaints it.
void BM_PaintPanel(benchmark::State& state) {
  QtScheduler scheduler;
  SessionPayloadPanel panel(jsonPayload("paint"), scheduler);
  panel.resize(1200, 780);
  panel.show();
  while (!panel.state().shownResult() || panel.state().isRendering()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  panel.completeTextLayout();
  QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    panel.render(&image);
  }
}
BENCHMARK(BM_PaintPanel)->Unit(benchmark::kMillisecond);

// What a screen reader asks of the 2 MiB body in a text view when the caret moves in it: the
// count, the word at the caret in the middle and at the end, the line there (the minified body is
// one line). Each answer is worked out near its offset, so it costs about what a short text's does.
void BM_ScreenReaderQuestions(benchmark::State& state) {
  installPayloadAccessibility();
  PayloadTextView view;
  const QString body = QString::fromStdString(apiResponse(kBodyBytes)) + QStringLiteral(" 👩\u200D💻");
  view.setText(PreparedText{body, {{0, static_cast<int>(body.size()), {}}}});
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
  int start = 0, end = 0;
  for (auto _ : state) {
    const int count = text->characterCount();
    benchmark::DoNotOptimize(text->textAtOffset(count / 2, QAccessible::WordBoundary, &start, &end));
    benchmark::DoNotOptimize(text->textAtOffset(count, QAccessible::WordBoundary, &start, &end));
    benchmark::DoNotOptimize(text->textAtOffset(count / 2, QAccessible::LineBoundary, &start, &end));
  }
}
BENCHMARK(BM_ScreenReaderQuestions)->Unit(benchmark::kMillisecond);

// Collects the ratios to the baseline after the table.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double baseline = times_["BM_BaselineBodyPresentation"];
    std::printf("\nBackground render against the body presentation alone (baseline %.1f ms):\n", baseline);
    for (const auto& [name, time] : times_) std::printf("  %-32s %7.1f ms  %.2fx\n", name.c_str(), time, time / baseline);
  }

 private:
  std::map<std::string, double> times_;
};

// Times every event the main thread delivers from its loop, so a long stretch can be traced to
// the event (and the object it went to) that made it.
class TimedApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  struct Turn {
    double milliseconds = 0;
    QEvent::Type type = QEvent::None;
    QString receiver;
  };
  bool notify(QObject* receiver, QEvent* event) override {
    const QEvent::Type type = event->type();
    // Read before the event: a receiver may delete itself while handling it.
    const char* receiverClass = receiver->metaObject()->className();
    QElapsedTimer clock;
    clock.start();
    ++depth_;
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    const double elapsed = clock.nsecsElapsed() / 1e6;
    if (!recording) return handled;
    if (depth_ > 0) {
      // Paints nest inside the window's update; each widget's share is kept for the report.
      if (type == QEvent::Paint && elapsed >= 0.5)
        nested_ += QStringLiteral(" %1 %2").arg(QString::fromLatin1(receiverClass)).arg(elapsed, 0, 'f', 1);
      return handled;
    }
    if (elapsed >= 2.0)
      turns.push_back({elapsed, type, QString::fromLatin1(receiverClass) + nested_});
    nested_.clear();
    return handled;
  }
  bool recording = false;
  std::vector<Turn> turns;

 private:
  int depth_ = 0;
  QString nested_;
};

long long threadCpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1'000'000LL + now.tv_nsec / 1000;
}

// Times the work it runs on the payload pool.
class TimingRunner final : public BackgroundTaskRunner {
 public:
  std::atomic<long long> lastWorkMicroseconds{0};
  std::atomic<long long> lastWorkCpuMicroseconds{0};
  std::atomic<int> started{0};
  void start(std::function<void()> work, QObject* context, std::function<void()> done) override {
    ++started;
    ThreadPoolTaskRunner::shared().start(
        [this, work = std::move(work)] {
          QElapsedTimer clock;
          clock.start();
          const long long cpu = threadCpuMicroseconds();
          work();
          lastWorkCpuMicroseconds = threadCpuMicroseconds() - cpu;
          lastWorkMicroseconds = clock.nsecsElapsed() / 1000;
        },
        context, std::move(done));
  }
};

struct Showing {
  double renderMilliseconds = 0;      // the render on its pool thread
  double renderCpuMilliseconds = 0;   // the processor time of that thread for it
  int renders = 0;                    // renders started for the selection
  double shownMilliseconds = 0;       // selection to the text laid out and drawn
  double longestStretchMilliseconds = 0;     // wall clock between two turns of the event loop
  double longestStretchCpuMilliseconds = 0;  // the main thread's own processor time in that stretch
  std::vector<TimedApplication::Turn> slowTurns;  // events that took 2 ms or more
};

// Runs the event loop until `done`, measuring the longest stretch between two of its turns.
template <class Done>
Showing measure(TimedApplication& application, Done done) {
  Showing result;
  application.turns.clear();
  application.recording = true;
  QElapsedTimer total, gap;
  total.start();
  gap.start();
  long long cpuMark = threadCpuMicroseconds();
  QTimer tick;
  tick.setInterval(0);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    result.longestStretchMilliseconds = std::max(result.longestStretchMilliseconds, gap.nsecsElapsed() / 1e6);
    const long long cpu = threadCpuMicroseconds();
    result.longestStretchCpuMilliseconds = std::max(result.longestStretchCpuMilliseconds, (cpu - cpuMark) / 1e3);
    cpuMark = cpu;
    gap.restart();
  });
  tick.start();
  while (!done()) application.processEvents(QEventLoop::AllEvents, 5);
  result.shownMilliseconds = total.nsecsElapsed() / 1e6;
  application.recording = false;
  result.slowTurns = std::move(application.turns);
  return result;
}

void wholePanelRuns(TimedApplication& application) {
  NimbraAppearance::instance().install();
  QtScheduler scheduler;
  TimingRunner runner;
  std::vector<Showing> parsed, hex;
  std::vector<double> dropMilliseconds, dropCpuMilliseconds;
  constexpr int kRuns = 10;
  // Run 0 also pays for what the window does once per process (fonts, styles, the render
  // threads); it is reported on its own and left out of the medians.
  for (int run = 0; run <= kRuns; ++run) {
    QScrollArea window;
    window.setWidgetResizable(true);
    window.resize(1200, 780);
    window.show();
    application.processEvents();

    // Selection: a new panel for the payload, then its parsed text highlighted for "item".
    SessionPayloadPanel* panel = nullptr;
    Showing shown = measure(application, [&, started = false]() mutable {
      if (!started) {
        started = true;
        panel = new SessionPayloadPanel(jsonPayload("bench-" + std::to_string(run)), scheduler, nullptr, runner);
        panel->setSearchQuery(QStringLiteral("item"));
        window.setWidget(panel);
        return false;
      }
      return panel->state().shownResult() && !panel->state().isRendering() && panel->textView()->isLayoutComplete() &&
             panel->textView()->isVisible();
    });
    shown.renderMilliseconds = runner.lastWorkMicroseconds / 1e3;
    shown.renderCpuMilliseconds = runner.lastWorkCpuMicroseconds / 1e3;
    shown.renders = runner.started.exchange(0);
    parsed.push_back(shown);

    // The hex view of the same body.
    Showing dumped = measure(application, [&, started = false]() mutable {
      if (!started) {
        started = true;
        panel->presentationPicker()->segment(PayloadPresentation::hex)->click();
        return false;
      }
      return !panel->state().isRendering() && panel->unwrappedTextView()->isLayoutComplete() &&
             panel->unwrappedTextView()->isVisible();
    });
    dumped.renderMilliseconds = runner.lastWorkMicroseconds / 1e3;
    dumped.renderCpuMilliseconds = runner.lastWorkCpuMicroseconds / 1e3;
    dumped.renders = runner.started.exchange(0);
    hex.push_back(dumped);

    // Another selection drops the panel: back to parsed (from the cache), then away.
    panel->presentationPicker()->segment(PayloadPresentation::parsed)->click();
    while (!panel->textView()->isLayoutComplete()) application.processEvents(QEventLoop::AllEvents, 5);
    const long long cpu = threadCpuMicroseconds();
    QElapsedTimer clock;
    clock.start();
    delete window.takeWidget();
    dropMilliseconds.push_back(clock.nsecsElapsed() / 1e6);
    dropCpuMilliseconds.push_back((threadCpuMicroseconds() - cpu) / 1e3);
  }

  std::printf("\nFirst selection after start: parsed render %.1f ms wall / %.1f ms cpu, longest main-thread stretch "
              "%.1f ms wall / %.1f ms cpu; hex longest stretch %.1f ms wall / %.1f ms cpu\n",
              parsed.front().renderMilliseconds, parsed.front().renderCpuMilliseconds,
              parsed.front().longestStretchMilliseconds, parsed.front().longestStretchCpuMilliseconds,
              hex.front().longestStretchMilliseconds, hex.front().longestStretchCpuMilliseconds);
  parsed.erase(parsed.begin());
  hex.erase(hex.begin());
  const auto report = [](const char* name, std::vector<Showing> runs) {
    auto median = [&](auto field) {
      std::vector<double> values;
      for (const auto& run : runs) values.push_back(run.*field);
      std::sort(values.begin(), values.end());
      return values[values.size() / 2];
    };
    auto maximum = [&](auto field) {
      double value = 0;
      for (const auto& run : runs) value = std::max(value, run.*field);
      return value;
    };
    std::printf("  %-20s render %6.1f ms wall / %6.1f ms cpu (max %6.1f / %6.1f; target < 200), %d per selection\n"
                "  %-20s shown after %6.1f ms; longest main-thread stretch %5.1f ms wall / %5.1f ms cpu "
                "(max %5.1f / %5.1f; target <= 16)\n",
                name, median(&Showing::renderMilliseconds), median(&Showing::renderCpuMilliseconds),
                maximum(&Showing::renderMilliseconds), maximum(&Showing::renderCpuMilliseconds), runs.front().renders, "",
                median(&Showing::shownMilliseconds), median(&Showing::longestStretchMilliseconds),
                median(&Showing::longestStretchCpuMilliseconds), maximum(&Showing::longestStretchMilliseconds),
                maximum(&Showing::longestStretchCpuMilliseconds));
    std::vector<TimedApplication::Turn> turns;
    for (const auto& run : runs) turns.insert(turns.end(), run.slowTurns.begin(), run.slowTurns.end());
    std::sort(turns.begin(), turns.end(), [](const auto& a, const auto& b) { return a.milliseconds > b.milliseconds; });
    if (turns.size() > 5) turns.resize(5);
    for (const auto& turn : turns)
      std::printf("  %-20s slow event: %5.1f ms, type %d to %s\n", "", turn.milliseconds, static_cast<int>(turn.type),
                  qPrintable(turn.receiver));
  };
  std::printf("\nWhole panel, selection to text shown (median of %d runs, 2 MiB JSON body, query \"item\"; wall\n"
              "clock and the thread's own processor time, which a loaded machine does not inflate):\n", kRuns);
  report("parsed, highlighted", parsed);
  report("hex", hex);
  std::sort(dropMilliseconds.begin(), dropMilliseconds.end());
  std::sort(dropCpuMilliseconds.begin(), dropCpuMilliseconds.end());
  std::printf("  %-20s %5.1f ms wall / %5.1f ms cpu (max %5.1f / %5.1f; target <= 16)\n", "dropping the panel",
              dropMilliseconds[dropMilliseconds.size() / 2], dropCpuMilliseconds[dropCpuMilliseconds.size() / 2],
              dropMilliseconds.back(), dropCpuMilliseconds.back());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  TimedApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  wholePanelRuns(application);
  return 0;
}
