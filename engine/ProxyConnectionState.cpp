#include "engine/ProxyConnectionState.h"

namespace nimbra {

std::string_view to_string(ProxyConnectionState state) {
  switch (state) {
    case ProxyConnectionState::accepted: return "accepted";
    case ProxyConnectionState::readingHead: return "reading head";
    case ProxyConnectionState::lookingUp: return "looking up";
    case ProxyConnectionState::connecting: return "connecting";
    case ProxyConnectionState::confirmingConnect: return "confirming connect";
    case ProxyConnectionState::preparingInterception: return "preparing interception";
    case ProxyConnectionState::relaying: return "relaying";
    case ProxyConnectionState::intercepting: return "intercepting";
    case ProxyConnectionState::issuingCertificate: return "issuing certificate";
    case ProxyConnectionState::closingAfterWrites: return "closing after writes";
    case ProxyConnectionState::answering: return "answering";
    case ProxyConnectionState::lingering: return "lingering";
    case ProxyConnectionState::closed: return "closed";
  }
  return "closed";
}

}  // namespace nimbra
