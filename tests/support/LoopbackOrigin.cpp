#include "tests/support/LoopbackOrigin.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <fcntl.h>
#include <sys/socket.h>

#include <array>
#include <optional>

#include <atomic>
#include <mutex>
#include <thread>

namespace nimbra::testing {

namespace {

// A served socket that counts itself among the open ones until it is destroyed (and so closed).
struct CountedSocket {
  CountedSocket(asio::ip::tcp::socket accepted, std::atomic<std::size_t>& openCount)
      : socket(std::move(accepted)), open(openCount) {
    ++open;
  }
  ~CountedSocket() {
    std::error_code ignored;
    socket.close(ignored);
    --open;
  }
  CountedSocket(const CountedSocket&) = delete;
  CountedSocket& operator=(const CountedSocket&) = delete;

  asio::ip::tcp::socket socket;
  std::atomic<std::size_t>& open;
};

}  // namespace

struct LoopbackOrigin::State : std::enable_shared_from_this<LoopbackOrigin::State> {
  Mode mode = Mode::http;
  Responder responder;
  std::string greeting;
  // Before `io`: the sockets its pending handlers still hold count down when it is destroyed.
  std::atomic<std::size_t> open{0};
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  std::thread thread;
  std::atomic<std::size_t> accepted{0};
  mutable std::mutex mutex;
  std::vector<Request> requests;
  std::vector<std::string> receivedAfterGreeting;
  std::vector<std::shared_ptr<asio::ip::tcp::socket>> held;

  void begin() {
    acceptor.open(asio::ip::tcp::v4());
    ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor.bind({asio::ip::address_v4::loopback(), 0});
    acceptor.listen();
    accept();
    thread = std::thread([this] { io.run(); });
  }

  void accept() {
    acceptor.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
      if (error) return;
      ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
      ++accepted;
      auto counted = std::make_shared<CountedSocket>(std::move(socket), open);
      serve(std::shared_ptr<asio::ip::tcp::socket>(counted, &counted->socket));
      accept();
    });
  }

  void serve(std::shared_ptr<asio::ip::tcp::socket> socket) {
    switch (mode) {
      case Mode::http: return readRequest(socket, std::make_shared<std::string>());
      case Mode::echoAfterEnd: return readAll(socket, std::make_shared<std::string>(), [this, socket](std::shared_ptr<std::string> all) {
          writeThenFinish(socket, all);
        });
      case Mode::greetThenHalfClose: {
        auto text = std::make_shared<std::string>(greeting);
        asio::async_write(*socket, asio::buffer(*text), [this, socket, text](std::error_code error, std::size_t) {
          if (error) return;
          std::error_code ignored;
          socket->shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
          readAll(socket, std::make_shared<std::string>(), [this, socket](std::shared_ptr<std::string> all) {
            std::lock_guard lock(mutex);
            receivedAfterGreeting.push_back(*all);
          });
        });
        return;
      }
      case Mode::neverRead: {
        std::lock_guard lock(mutex);
        held.push_back(socket);
        return;
      }
      case Mode::keepAliveIgnoringClose: return serveKeepAlive(socket, std::make_shared<std::string>());
    }
  }

  // The Content-Length of a request head, 0 without one.
  static std::size_t contentLengthOf(const std::string& head) {
    std::string lowered = head;
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lowered.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(lowered.substr(at + 17));
  }

  // Takes the first complete request off the front of `received`.
  static std::optional<Request> takeRequest(std::string& received) {
    const auto end = received.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    Request request;
    request.head = received.substr(0, end + 4);
    const std::size_t length = contentLengthOf(request.head);
    if (received.size() - request.head.size() < length) return std::nullopt;
    request.body = received.substr(request.head.size(), length);
    received.erase(0, request.head.size() + length);
    return request;
  }

  void serveKeepAlive(std::shared_ptr<asio::ip::tcp::socket> socket, std::shared_ptr<std::string> received) {
    auto replies = std::make_shared<std::string>();
    while (auto request = takeRequest(*received)) {
      {
        std::lock_guard lock(mutex);
        requests.push_back(*request);
      }
      *replies += responder(*request).bytes;
    }
    auto readMore = [this, socket, received] {
      auto chunk = std::make_shared<std::array<char, 65536>>();
      socket->async_read_some(asio::buffer(*chunk), [this, socket, received, chunk](std::error_code error, std::size_t n) {
        received->append(chunk->data(), n);
        if (error) return;  // the peer ended: the socket closes with the last handler
        serveKeepAlive(socket, received);
      });
    };
    if (replies->empty()) return readMore();
    asio::async_write(*socket, asio::buffer(*replies), [replies, readMore](std::error_code error, std::size_t) {
      if (!error) readMore();
    });
  }

  void readAll(std::shared_ptr<asio::ip::tcp::socket> socket, std::shared_ptr<std::string> all,
               std::function<void(std::shared_ptr<std::string>)> done) {
    auto chunk = std::make_shared<std::array<char, 65536>>();
    socket->async_read_some(asio::buffer(*chunk), [this, socket, all, chunk, done](std::error_code error, std::size_t n) {
      all->append(chunk->data(), n);
      if (error) return done(all);
      readAll(socket, all, done);
    });
  }

  void readRequest(std::shared_ptr<asio::ip::tcp::socket> socket, std::shared_ptr<std::string> received) {
    auto chunk = std::make_shared<std::array<char, 65536>>();
    socket->async_read_some(asio::buffer(*chunk), [this, socket, received, chunk](std::error_code error, std::size_t n) {
      received->append(chunk->data(), n);
      const auto end = received->find("\r\n\r\n");
      if (end != std::string::npos) {
        Request request;
        request.head = received->substr(0, end + 4);
        const std::size_t contentLength = contentLengthOf(request.head);
        if (received->size() - request.head.size() >= contentLength || error) {
          request.body = received->substr(request.head.size(), contentLength);
          respond(socket, std::move(request));
          return;
        }
      }
      if (error) return;
      readRequest(socket, received);
    });
  }

  void respond(std::shared_ptr<asio::ip::tcp::socket> socket, Request request) {
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
    }
    const Reply reply = responder(request);
    auto bytes = std::make_shared<std::string>(reply.bytes);
    if (reply.delay.count() == 0) return writeThenFinish(socket, bytes);
    auto timer = std::make_shared<asio::steady_timer>(io, reply.delay);
    timer->async_wait([this, socket, bytes, timer](std::error_code) { writeThenFinish(socket, bytes); });
  }

  // Sends, ends its side, and reads until the client ends too, so the close is orderly.
  void writeThenFinish(std::shared_ptr<asio::ip::tcp::socket> socket, std::shared_ptr<std::string> bytes) {
    asio::async_write(*socket, asio::buffer(*bytes), [this, socket, bytes](std::error_code error, std::size_t) {
      if (error) return;
      std::error_code ignored;
      socket->shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
      readAll(socket, std::make_shared<std::string>(), [socket](std::shared_ptr<std::string>) {});
    });
  }
};

LoopbackOrigin::LoopbackOrigin(Responder responder) : state_(std::make_shared<State>()) {
  state_->mode = Mode::http;
  state_->responder = std::move(responder);
  state_->begin();
}

LoopbackOrigin::LoopbackOrigin(Mode mode, std::string greeting) : state_(std::make_shared<State>()) {
  state_->mode = mode;
  state_->greeting = std::move(greeting);
  state_->responder = [](const Request&) { return Reply{okResponse("ok"), {}}; };
  state_->begin();
}

LoopbackOrigin::LoopbackOrigin(Mode mode, Responder responder) : state_(std::make_shared<State>()) {
  state_->mode = mode;
  state_->responder = std::move(responder);
  state_->begin();
}

LoopbackOrigin::~LoopbackOrigin() {
  state_->io.stop();
  state_->thread.join();
}

std::uint16_t LoopbackOrigin::port() const { return state_->acceptor.local_endpoint().port(); }

std::vector<LoopbackOrigin::Request> LoopbackOrigin::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<std::string> LoopbackOrigin::receivedAfterGreeting() const {
  std::lock_guard lock(state_->mutex);
  return state_->receivedAfterGreeting;
}

std::size_t LoopbackOrigin::acceptedCount() const { return state_->accepted.load(); }

std::size_t LoopbackOrigin::openConnectionCount() const { return state_->open.load(); }

std::string LoopbackOrigin::keepAliveResponse(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

std::string LoopbackOrigin::okResponse(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace nimbra::testing
