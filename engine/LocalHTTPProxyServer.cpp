#include "engine/LocalHTTPProxyServer.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/DirectTCP.h"
#include "engine/HostNameLookup.h"
#include "engine/LocalCaptureWriter.h"
#include "engine/private/LocalProxyConnection.h"
#include "engine/tls/NBLocalMITMBridge.h"
#include "platform/FileDescriptor.h"
#include "platform/Uuid.h"

namespace nimbra {
namespace {

// Blocking work besides name lookups: issuing certificates, emptying the capture file.
constexpr std::size_t kBlockingPoolThreads = 8;
// Distinct names being looked up at once; lookups of one name share a thread (HostNameLookup).
constexpr std::size_t kLookupThreads = 32;
// Threads that serve connections, each running its own context; a connection stays on the one
// it was given, so its state needs no lock. More than a few gain little: most of a request's cost
// is in the kernel, and the machine is shared with the user's own work.
constexpr unsigned kMaximumServingThreads = 4;
// When accept fails for lack of descriptors, wait before trying again rather than spin.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

// Loads or creates the root certificate authority and writes its files into the capture folder.
std::optional<std::string> prepareRootCertificateAuthority(const std::filesystem::path& directory) {
  NBLocalMITMError error;
  if (NBLocalMITMBridge::prepareCertificateInDirectory(directory, &error)) return std::nullopt;
  return error.localizedDescription;
}

std::size_t servingThreadCount() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaximumServingThreads);
}

}  // namespace

// Lets threads the engine does not own (the writer's capture thread) hand work back to the engine
// thread, and simply drops it once the engine is gone.
class EnginePostBox {
 public:
  explicit EnginePostBox(asio::io_context& io) : io_(&io) {}

  template <class Handler>
  void post(Handler handler) {
    std::lock_guard lock(mutex_);
    if (io_) asio::post(*io_, std::move(handler));
  }

  void close() {
    std::lock_guard lock(mutex_);
    io_ = nullptr;
  }

 private:
  std::mutex mutex_;
  asio::io_context* io_;
};

// One thread serving its share of the connections.
struct ServingThread {
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  // Never waited on: making it sets up the context's descriptors (event poll, timer, wake-up) now
  // instead of with the thread's first connection, so they are all there from the start of a run.
  asio::steady_timer descriptorsReady{io};
  std::thread thread{[this] { io.run(); }};

  ~ServingThread() { finish(); }

  void finish() {
    work.reset();  // runs until the closes posted to it are done and nothing is pending
    if (thread.joinable()) thread.join();
  }
};

// The engine thread owns the listener and the run state; each connection runs on one serving
// thread, which takes it out of the registry when it closes.
struct LocalHTTPProxyServer::Engine {
  struct Registered {
    std::shared_ptr<LocalProxyConnection> connection;
    asio::io_context* io = nullptr;  // the serving thread's context, where the connection runs
  };

  asio::io_context io;
  std::shared_ptr<EnginePostBox> postBox = std::make_shared<EnginePostBox>(io);
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  asio::thread_pool blockingPool{kBlockingPoolThreads};
  std::vector<std::unique_ptr<ServingThread>> servingThreads;
  std::size_t nextServingThread = 0;
  // After the serving threads, so it goes first: its answers are posted to their contexts, and
  // none is delivered once it has gone.
  HostNameLookup lookup{kLookupThreads, DirectTCP::resolveHost};
  std::thread thread;

  // Touched only on the engine thread.
  std::optional<asio::ip::tcp::acceptor> listener;
  std::optional<asio::steady_timer> acceptRetryTimer;
  std::shared_ptr<LocalCaptureWriter> writer;
  std::shared_ptr<const LocalProxyConfiguration> configuration;
  std::uint64_t run = 0;
  CertificatePreparation certificatePreparation = prepareRootCertificateAuthority;

  // Read from any thread.
  std::atomic<bool> isRunning{false};
  std::atomic<std::size_t> connectionCount{0};
  // The open connections of the current run. A close only removes its own entry, so one that
  // reports after its run was stopped finds nothing to remove.
  std::unordered_map<std::string, Registered> connections;  // guarded by registryMutex
  std::mutex registryMutex;
  std::shared_ptr<LocalCaptureWriter> sharedWriter;  // guarded by writerMutex
  mutable std::mutex writerMutex;

  Engine() {
    // The library registers its exit-time cleanup when first brought up. Bringing it up here,
    // before any of this engine's threads can touch it, orders that cleanup after the owner of a
    // process-long server joins them at exit; brought up first on one of those threads instead,
    // the cleanup ran before the join and the exiting threads' error queues were never freed.
    OPENSSL_init_ssl(0, nullptr);
    const std::size_t count = servingThreadCount();
    for (std::size_t i = 0; i < count; ++i) servingThreads.push_back(std::make_unique<ServingThread>());
    thread = std::thread([this] { io.run(); });
  }

  ~Engine() {
    std::promise<void> stopped;
    asio::post(io, [this, &stopped] {
      stopRun();
      stopped.set_value();
    });
    stopped.get_future().wait();
    // The serving threads finish the closes first; their reports to the engine thread find the
    // run over and are dropped.
    for (auto& serving : servingThreads) serving->finish();
    work.reset();
    io.stop();
    thread.join();
    postBox->close();
    // Work still running finishes on its own; its results are never delivered. Lookups still in
    // the resolver end on their own threads: nothing waits for them.
    blockingPool.join();
  }

  void publishWriter(std::shared_ptr<LocalCaptureWriter> newWriter) {
    std::lock_guard lock(writerMutex);
    sharedWriter = std::move(newWriter);
  }

  void closeListener() {
    if (listener) {
      std::error_code ignored;
      listener->close(ignored);
      listener.reset();
    }
    if (acceptRetryTimer) acceptRetryTimer->cancel();
  }

  void stopRun() {
    ++run;
    closeListener();
    std::unordered_map<std::string, Registered> open;
    {
      std::lock_guard lock(registryMutex);
      open.swap(connections);
      connectionCount = 0;
    }
    for (auto& [id, registered] : open) {
      asio::post(*registered.io, [connection = std::move(registered.connection)] { connection->close(); });
    }
    if (writer) {
      writer->close();
      writer.reset();
      publishWriter(nullptr);
    }
    configuration.reset();
    isRunning = false;
  }

  void start(LocalProxyConfiguration newConfiguration, const std::filesystem::path& directory,
             const StartCompletion& completion) {
    stopRun();
    if (newConfiguration.port == 0) return completion(ProxyError::invalidPort());
    // Nothing of an earlier run lets a connection resume: its clients' tickets are refused.
    NBLocalMITMBridge::forgetSessionResumption();
    if (newConfiguration.enableMITM && certificatePreparation) {
      if (auto failure = certificatePreparation(directory)) {
        return completion(ProxyError::certificatePreparationFailed(std::move(*failure)));
      }
      // Loaded here rather than by the first connection's check, on a serving thread.
      NBLocalMITMBridge::loadUpstreamTrustStore();
    }
    std::error_code error;
    PathRefusal refused = PathRefusal::because(PathRefusal::Reason::failed, directory, EIO);
    auto newWriter = LocalCaptureWriter::open(directory, newConfiguration, error, &refused);
    if (!newWriter)
      return completion(ProxyError::captureFile(directory, error ? error : std::make_error_code(std::errc::io_error), refused));

    // The socket is made by hand so that it is close-on-exec from its first moment.
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!socket) {
      const int socketError = errno;
      newWriter->close();
      return completion(ProxyError::listenerFailed(socketError, newConfiguration.port));
    }
    const int one = 1;
    setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(newConfiguration.port);
    inet_pton(AF_INET, std::string(kLoopbackAddress).c_str(), &address.sin_addr);
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), SOMAXCONN) != 0) {
      const int listenError = errno;
      newWriter->close();
      return completion(ProxyError::listenerFailed(listenError, newConfiguration.port));
    }
    listener.emplace(io);
    listener->assign(asio::ip::tcp::v4(), socket.release(), error);
    if (error) {
      listener.reset();
      newWriter->close();
      return completion(ProxyError::listenerFailed(error.value(), newConfiguration.port));
    }
    configuration = std::make_shared<const LocalProxyConfiguration>(std::move(newConfiguration));
    writer = std::move(newWriter);
    publishWriter(writer);
    acceptRetryTimer.emplace(io);
    isRunning = true;
    writer->writeCaptureSummary(configuration->port);
    completion(std::nullopt);
    acceptNext(run);
  }

  // Calls `then` on the engine thread once every serving thread has run what was posted to it
  // before, such as the closes of a stopped run.
  void afterServingThreadsCatchUp(Completion then) {
    auto remaining = std::make_shared<std::atomic<std::size_t>>(servingThreads.size());
    auto shared = std::make_shared<Completion>(std::move(then));
    for (auto& serving : servingThreads) {
      asio::post(serving->io, [this, remaining, shared] {
        if (--*remaining == 0) asio::post(io, [shared] { (*shared)(); });
      });
    }
  }

  void acceptNext(std::uint64_t ofRun) {
    listener->async_wait(asio::ip::tcp::acceptor::wait_read, [this, ofRun](std::error_code error) {
      if (ofRun != run || !listener) return;
      if (error) {
        if (error == asio::error::operation_aborted) return;
        isRunning = false;  // the listener failed after the run had started
        return;
      }
      acceptReady(ofRun);
    });
  }

  void acceptReady(std::uint64_t ofRun) {
    for (;;) {
      const int fd = ::accept4(listener->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        adopt(FileDescriptor(fd));
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return acceptNext(ofRun);
      // Out of descriptors or memory: let the pending connections wait in the backlog for a moment.
      acceptRetryTimer->expires_after(kAcceptRetryDelay);
      acceptRetryTimer->async_wait([this, ofRun](std::error_code error) {
        if (!error && ofRun == run && listener) acceptNext(ofRun);
      });
      return;
    }
  }

  void adopt(FileDescriptor fd) {
    if (!configuration || !writer) return;  // closes the accepted socket
    const int one = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    asio::io_context& servingIO = servingThreads[nextServingThread]->io;
    nextServingThread = (nextServingThread + 1) % servingThreads.size();
    asio::ip::tcp::socket client(servingIO);
    std::error_code error;
    client.assign(asio::ip::tcp::v4(), fd.get(), error);
    if (error) return;
    fd.release();
    std::string id = makeUuidString();
    auto connection = std::make_shared<LocalProxyConnection>(
        LocalProxyConnection::Environment{servingIO, blockingPool, lookup}, id, std::move(client), configuration, writer,
        [this](const std::string& closedID) {
          std::unordered_map<std::string, Registered>::node_type closed;
          std::lock_guard lock(registryMutex);
          closed = connections.extract(closedID);  // released after the lock, as `closed` is declared first
          connectionCount = connections.size();
        });
    {
      std::lock_guard lock(registryMutex);
      connections.emplace(std::move(id), Registered{connection, &servingIO});
      connectionCount = connections.size();
    }
    asio::post(servingIO, [connection = std::move(connection)] { connection->start(); });
  }
};

LocalHTTPProxyServer::LocalHTTPProxyServer() : engine_(std::make_unique<Engine>()) {}

LocalHTTPProxyServer::~LocalHTTPProxyServer() = default;

void LocalHTTPProxyServer::start(LocalProxyConfiguration configuration, std::filesystem::path directory,
                                 StartCompletion completion) {
  asio::post(engine_->io, [engine = engine_.get(), configuration = std::move(configuration),
                           directory = std::move(directory), completion = std::move(completion)]() mutable {
    // Only the first call goes through, whatever happens to the listener later.
    bool completed = false;
    engine->start(std::move(configuration), directory, [&](std::optional<ProxyError> error) {
      if (completed) return;
      completed = true;
      if (completion) completion(std::move(error));
    });
  });
}

void LocalHTTPProxyServer::stop(Completion completion) {
  asio::post(engine_->io, [engine = engine_.get(), completion = std::move(completion)]() mutable {
    engine->stopRun();
    // Completes once the serving threads have closed the run's connections.
    engine->afterServingThreadsCatchUp([completion = std::move(completion)] {
      if (completion) completion();
    });
  });
}

void LocalHTTPProxyServer::stopAccepting(Completion completion) {
  asio::post(engine_->io, [engine = engine_.get(), completion = std::move(completion)] {
    engine->closeListener();
    if (completion) completion();
  });
}

void LocalHTTPProxyServer::setPaused(bool paused, Completion completion) {
  asio::post(engine_->io, [engine = engine_.get(), paused, completion = std::move(completion)] {
    if (engine->writer) engine->writer->setPaused(paused);
    if (completion) completion();
  });
}

void LocalHTTPProxyServer::flush(Completion completion) {
  asio::post(engine_->io, [engine = engine_.get(), completion = std::move(completion)]() mutable {
    if (!engine->writer) {
      if (completion) completion();
      return;
    }
    // The writer synchronizes on its own thread; the completion comes back to the engine thread.
    engine->writer->flush([postBox = engine->postBox, completion = std::move(completion)]() mutable {
      postBox->post([completion = std::move(completion)] {
        if (completion) completion();
      });
    });
  });
}

void LocalHTTPProxyServer::clearCapture(ClearCompletion completion) {
  asio::post(engine_->io, [engine = engine_.get(), completion = std::move(completion)]() mutable {
    if (!engine->writer) {
      if (completion) completion({});
      return;
    }
    // Emptying waits for the line being written; do that off the engine thread.
    asio::post(engine->blockingPool, [io = &engine->io, writer = engine->writer, completion = std::move(completion)]() mutable {
      const std::error_code error = writer->clear();
      asio::post(*io, [error, completion = std::move(completion)] {
        if (completion) completion(error);
      });
    });
  });
}

void LocalHTTPProxyServer::setHostResolver(HostResolver resolver) {
  engine_->lookup.setResolver(resolver ? std::move(resolver) : HostResolver(DirectTCP::resolveHost));
}

void LocalHTTPProxyServer::setCertificatePreparation(CertificatePreparation preparation) {
  asio::post(engine_->io, [engine = engine_.get(), preparation = std::move(preparation)]() mutable {
    engine->certificatePreparation = std::move(preparation);
  });
}

bool LocalHTTPProxyServer::isRunning() const { return engine_->isRunning.load(); }

std::size_t LocalHTTPProxyServer::openConnectionCount() const { return engine_->connectionCount.load(); }

std::uint64_t LocalHTTPProxyServer::droppedEvents() const {
  std::lock_guard lock(engine_->writerMutex);
  return engine_->sharedWriter ? engine_->sharedWriter->droppedEvents() : 0;
}

}  // namespace nimbra
