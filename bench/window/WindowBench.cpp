// Whole-process figures of the window, each against a baseline measured in the same run: a
// bare Qt Widgets program that shows one label.
//
//   nimbra-bench-window [--runs 10] [--idle-seconds 10] [--rest-seconds 10]
//
// First frame: from starting the process to the first frame of its window having been painted,
// over several fresh starts (median and slowest). Target: under 0.6 s.
// Idle: the processor time the running application takes with capture off, measured from
// /proc over a quiet stretch after it settled, as a share of one core. Target: under 1 %.
// (With capture off the sidebar decoration's frame timer does not run.)
// At rest: the same while capturing without traffic, on the capture, sessions and settings pages
// (the petals fall, the capture page's ring turns and its chart moves on with each second's
// sample), with the share of Qt's pool threads (which carry the raster engine's split fills)
// beside it. Target: under 5 % on every page. Measured on the offscreen platform and, when
// DISPLAY names an X server (xvfb-run), on it too, each platform against the baseline label
// program on the same platform.
//
// Each start gets settings, captures, a free loopback port for the proxy and a single-instance
// folder of its own, and GSettings in memory, so no desktop proxy setting is touched. The
// platform of the first two figures is QT_QPA_PLATFORM when set (use xvfb-run for X11), else
// offscreen.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "app/NimbraAppModel.h"
#include "app/NimbraLegalConsent.h"
#include "engine/TunnelManager.h"
#include "platform/UserDefaults.h"
#include "tests/support/LoopbackClient.h"
#include "ui/shell/NimbraApplication.h"
#include "ui/shell/NimbraRootView.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// --- The measured programs (this binary started again in a child role) ---

void reportFirstFrame() {
  std::printf("first-frame\n");
  std::fflush(stdout);
}

int runApplication(bool exitAfterFirstFrame) {
  nimbra::NimbraLaunchOptions options;
  options.onFirstFrame = [exitAfterFirstFrame](nimbra::NimbraRunningApplication&) {
    reportFirstFrame();
    if (exitAfterFirstFrame) std::_Exit(0);
  };
  char name[] = "nimbra-zorve";
  char* argv[] = {name, nullptr};
  return nimbra::runNimbraApplication(1, argv, options);
}

// Capture started on a port of its own, the proxy guide (shown where the desktop proxy could not
// be set) put away, `page` shown; says "ready" once it has settled, or why it could not.
int runApplicationAtRest(nimbra::NimbraSection page) {
  nimbra::recordLegalConsent();
  nimbra::UserDefaults::standard().set(nimbra::TunnelManager::kPortKey,
                                       std::int64_t{nimbra::testing::unusedLoopbackPort()});
  nimbra::NimbraLaunchOptions options;
  options.onFirstFrame = [page](nimbra::NimbraRunningApplication& running) {
    nimbra::NimbraAppModel& model = running.model;
    model.toggleCapture();
    auto* waiting = new QTimer(&running.root);
    const auto started = Clock::now();
    QObject::connect(waiting, &QTimer::timeout, &running.root, [&model, waiting, page, started] {
      if (model.status() != nimbra::TunnelManager::Status::connected) {
        if (Clock::now() - started < std::chrono::seconds(30)) return;
        std::printf("capture did not start: %s\n", model.alertMessage().value_or(QString()).toStdString().c_str());
        std::fflush(stdout);
        std::_Exit(1);
      }
      waiting->stop();
      if (model.isProxySetupGuidePresented()) model.dismissProxySetupGuide(false);
      model.setSelectedSection(page);
      // The page's fade and the guide's closing, then the first second's sample.
      QTimer::singleShot(std::chrono::milliseconds(2500), [] {
        std::printf("ready\n");
        std::fflush(stdout);
      });
    });
    waiting->start(50);
  };
  char name[] = "nimbra-zorve";
  char* argv[] = {name, nullptr};
  return nimbra::runNimbraApplication(1, argv, options);
}

int runBaseline(bool exitAfterFirstFrame) {
  int argc = 1;
  char name[] = "baseline";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  QLabel label(QStringLiteral("Nimbra Zorve"));
  label.resize(1500, 960);
  struct Watcher : QObject {
    bool exitAfter = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
          reportFirstFrame();
          if (exitAfter) std::_Exit(0);
        });
      }
      return false;
    }
  } watcher;
  watcher.exitAfter = exitAfterFirstFrame;
  label.installEventFilter(&watcher);
  label.show();
  return QApplication::exec();
}

// --- The measuring side ---

struct Child {
  pid_t pid = -1;
  int output = -1;
};

std::filesystem::path privateFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nimbra-bench-window-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::exit(1);
  std::filesystem::path folder(pattern);
  std::filesystem::create_directories(folder / "runtime");
  std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
  return folder;
}

// `platform` empty: QT_QPA_PLATFORM when set, else offscreen.
Child start(const std::string& self, const std::string& role, const std::filesystem::path& folder,
            const std::string& platform = {}) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (text.rfind("XDG_CONFIG_HOME=", 0) == 0 || text.rfind("XDG_DATA_HOME=", 0) == 0 ||
        text.rfind("XDG_RUNTIME_DIR=", 0) == 0 || text.rfind("GSETTINGS_BACKEND=", 0) == 0 ||
        (!platform.empty() && text.rfind("QT_QPA_PLATFORM=", 0) == 0))
      continue;
    environment.push_back(text);
  }
  environment.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
  environment.push_back("XDG_DATA_HOME=" + (folder / "data").string());
  environment.push_back("XDG_RUNTIME_DIR=" + (folder / "runtime").string());
  environment.push_back("GSETTINGS_BACKEND=memory");
  if (!platform.empty()) environment.push_back("QT_QPA_PLATFORM=" + platform);
  else if (!std::getenv("QT_QPA_PLATFORM")) environment.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = self, flag = "--child", roleCopy = role;
  char* argv[] = {program.data(), flag.data(), roleCopy.data(), nullptr};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  Child child;
  if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  child.output = ends[0];
  return child;
}

// The next line the child prints (without its end), or nothing when none comes in time.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string buffer;
  while (buffer.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left)) <= 0) return std::nullopt;
    char chunk[256];
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(count));
  }
  return buffer.substr(0, buffer.find('\n'));
}

bool waitForLine(int fd, std::chrono::milliseconds timeout) { return readLine(fd, timeout).has_value(); }

void finish(Child& child) {
  ::kill(child.pid, SIGKILL);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.output);
}

double firstFrameSeconds(const std::string& self, const std::string& role) {
  const auto folder = privateFolder();
  const auto started = Clock::now();
  Child child = start(self, role, folder);
  const bool painted = waitForLine(child.output, std::chrono::seconds(30));
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  finish(child);
  std::filesystem::remove_all(folder);
  return painted ? seconds : -1;
}

// User and system time of a process (its "stat") or of one of its threads (a task's "stat").
double processorSeconds(const std::string& statPath) {
  std::ifstream stat(statPath);
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return 0;  // gone meanwhile
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  // Fields 3… after the name: state is first; utime and stime are the 12th and 13th of these.
  for (int index = 0; index < 13 && fields >> field; ++index) {
    if (index == 11) user = std::stoull(field);
    if (index == 12) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double processorSeconds(pid_t pid) { return processorSeconds("/proc/" + std::to_string(pid) + "/stat"); }

std::string firstLine(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// Processor time of the process's pool threads ("Thread (pooled)"), by thread, so that threads
// that come and go between two readings are counted only for what they did in between.
std::map<std::string, double> poolThreadSeconds(pid_t pid) {
  std::map<std::string, double> seconds;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    if (firstLine(task.path() / "comm") != "Thread (pooled)") continue;
    seconds[task.path().filename().string()] = processorSeconds((task.path() / "stat").string());
  }
  return seconds;
}

double poolSecondsBetween(const std::map<std::string, double>& before, const std::map<std::string, double>& after) {
  double total = 0;
  for (const auto& [thread, seconds] : after) {
    const auto earlier = before.find(thread);
    total += seconds - (earlier == before.end() ? 0.0 : earlier->second);
  }
  return total;
}

double idleShareOfOneCore(const std::string& self, const std::string& role, int seconds) {
  const auto folder = privateFolder();
  Child child = start(self, role, folder);
  if (!waitForLine(child.output, std::chrono::seconds(30))) {
    finish(child);
    return -1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // settle after the first frame
  const double before = processorSeconds(child.pid);
  const auto begin = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double used = processorSeconds(child.pid) - before;
  const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
  finish(child);
  std::filesystem::remove_all(folder);
  return used / wall;
}

struct RestShare {
  double process = -1;  // share of one core, -1 when the start failed
  double pool = 0;
};

// The processor share of `role` while it stands ready: after its "ready" line, over `seconds`.
RestShare restShare(const std::string& self, const std::string& role, int seconds, const std::string& platform) {
  const auto folder = privateFolder();
  Child child = start(self, role, folder, platform);
  RestShare share;
  const auto line = readLine(child.output, std::chrono::seconds(60));
  if (line && (*line == "ready" || *line == "first-frame")) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double before = processorSeconds(child.pid);
    const auto poolBefore = poolThreadSeconds(child.pid);
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = processorSeconds(child.pid) - before;
    const double pool = poolSecondsBetween(poolBefore, poolThreadSeconds(child.pid));
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    share = {used / wall, pool / wall};
  } else {
    std::printf("  (%s: %s)\n", role.c_str(), line ? line->c_str() : "no answer within 60 s");
  }
  finish(child);
  std::filesystem::remove_all(folder);
  return share;
}

// The pages at rest while capturing on `platform`, each beside the baseline on that platform.
bool printAtRest(const std::string& self, const std::string& platform, int seconds) {
  constexpr double kTarget = 0.05;
  const RestShare baseline = restShare(self, "baseline-rest", seconds, platform);
  std::printf("at rest      %-9s baseline (one label)  %6.3f %% of one core over %d s\n", platform.c_str(),
              baseline.process * 100, seconds);
  bool met = true;
  for (const char* page : {"capture", "sessions", "settings"}) {
    const RestShare app = restShare(self, std::string("app-rest-") + page, seconds, platform);
    if (app.process < 0) {
      std::printf("at rest      %-9s %-8s page: the application did not start capturing\n", platform.c_str(), page);
      met = false;
      continue;
    }
    const bool pageMet = app.process < kTarget;
    met = met && pageMet;
    std::printf("at rest      %-9s %-8s page  %6.3f %% of one core, pool threads %.3f %%  (%+.3f points against "
                "baseline)  target < 5 %%: %s\n",
                platform.c_str(), page, app.process * 100, app.pool * 100, (app.process - baseline.process) * 100,
                pageMet ? "met" : "NOT met");
  }
  return met;
}

struct Summary {
  double median = 0;
  double slowest = 0;
};

Summary summarize(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.back()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
    const std::string role = argv[2];
    if (role == "app-frame") return runApplication(true);
    if (role == "app-idle") return runApplication(false);
    if (role == "baseline-frame") return runBaseline(true);
    if (role == "baseline-idle") return runBaseline(false);
    if (role == "baseline-rest") return runBaseline(false);
    if (role == "app-rest-capture") return runApplicationAtRest(nimbra::NimbraSection::capture);
    if (role == "app-rest-sessions") return runApplicationAtRest(nimbra::NimbraSection::sessions);
    if (role == "app-rest-settings") return runApplicationAtRest(nimbra::NimbraSection::settings);
    return 2;
  }
  int runs = 10, idleSeconds = 10, restSeconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--idle-seconds") == 0) idleSeconds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rest-seconds") == 0) restSeconds = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  std::printf("platform: %s, %d starts each\n", platform ? platform : "offscreen", runs);

  std::vector<double> application, baseline;
  for (int i = 0; i < runs; ++i) {
    // Alternated, so a busy moment of the machine falls on both.
    baseline.push_back(firstFrameSeconds(self, "baseline-frame"));
    application.push_back(firstFrameSeconds(self, "app-frame"));
  }
  if (std::count(application.begin(), application.end(), -1.0) || std::count(baseline.begin(), baseline.end(), -1.0)) {
    std::printf("a start did not paint within 30 s\n");
    return 1;
  }
  const Summary app = summarize(application), base = summarize(baseline);
  std::printf("first frame  baseline (one label)  median %.3f s  slowest %.3f s\n", base.median, base.slowest);
  std::printf("first frame  nimbra-zorve          median %.3f s  slowest %.3f s  (%.2f× baseline)  target < 0.6 s: %s\n",
              app.median, app.slowest, app.median / base.median, app.median < 0.6 ? "met" : "NOT met");

  const double baseIdle = idleShareOfOneCore(self, "baseline-idle", idleSeconds);
  const double appIdle = idleShareOfOneCore(self, "app-idle", idleSeconds);
  std::printf("idle         baseline (one label)  %.3f %% of one core over %d s\n", baseIdle * 100, idleSeconds);
  std::printf("idle         nimbra-zorve          %.3f %% of one core over %d s  (%+.3f points against baseline)  "
              "target < 1 %%: %s\n",
              appIdle * 100, idleSeconds, (appIdle - baseIdle) * 100, appIdle < 0.01 ? "met" : "NOT met");

  // At rest while capturing: offscreen, then on the X server DISPLAY names, if any.
  printAtRest(self, "offscreen", restSeconds);
  const char* display = std::getenv("DISPLAY");
  if (display && *display) printAtRest(self, "xcb", restSeconds);
  else std::printf("at rest      xcb       skipped: no DISPLAY (run under xvfb-run for an X server)\n");
  return 0;
}
