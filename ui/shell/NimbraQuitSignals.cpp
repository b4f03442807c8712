#include "ui/shell/NimbraQuitSignals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace nimbra {
namespace {

constexpr std::array<int, 3> kQuitSignals = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> writeDescriptor{-1};
std::array<struct sigaction, kQuitSignals.size()> previousActions{};

void handleQuitSignal(int signalNumber) {
  const int saved = errno;
  const int descriptor = writeDescriptor.load(std::memory_order_relaxed);
  if (descriptor >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe means a quit is already pending; dropping this one changes nothing.
    [[maybe_unused]] const ssize_t written = ::send(descriptor, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  errno = saved;
}

}  // namespace

NimbraQuitSignals::NimbraQuitSignals(QObject* parent) : QObject(parent) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return;
  readEnd_.reset(pair[0]);
  writeEnd_.reset(pair[1]);
  writeDescriptor.store(writeEnd_.get());
  for (std::size_t i = 0; i < kQuitSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = &handleQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(kQuitSignals[i], &action, &previousActions[i]);
  }
  notifier_ = new QSocketNotifier(readEnd_.get(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &NimbraQuitSignals::readSignals);
}

NimbraQuitSignals::~NimbraQuitSignals() {
  if (!notifier_) return;
  for (std::size_t i = 0; i < kQuitSignals.size(); ++i) ::sigaction(kQuitSignals[i], &previousActions[i], nullptr);
  writeDescriptor.store(-1);
}

void NimbraQuitSignals::readSignals() {
  unsigned char bytes[16];
  while (true) {
    const ssize_t count = ::recv(readEnd_.get(), bytes, sizeof bytes, MSG_DONTWAIT);
    if (count <= 0) break;
    for (ssize_t i = 0; i < count; ++i) emit quitRequested(bytes[i]);
  }
}

}  // namespace nimbra
