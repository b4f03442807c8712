#pragma once

// Private to the proxy server: includes Asio.

#include <asio/ip/tcp.hpp>

#include <functional>

namespace nimbra {

// Waits until a connect started without blocking on `socket` is over, then calls `ended` once with
// whether it connected; a wait that fails (the socket closed at its time limit, say) ends it as
// failed. `wanted` is asked at every wake-up: false drops the wait without a word (an attempt
// given up meanwhile).
//
// A wake-up of the wait is only a hint: the socket's own state says whether the attempt is over.
// Asio hands each socket a piece of bookkeeping that it takes back at the close and gives to the
// next socket made on the same thread; an event poll result still waiting for that piece is then
// run against the new socket. A connect whose wait woke for the old socket's readiness would
// otherwise count as made while it still waits for its peer, with no time limit left.
void awaitUpstreamConnect(asio::ip::tcp::socket& socket, std::function<bool()> wanted,
                          std::function<void(bool connected)> ended);

}  // namespace nimbra
