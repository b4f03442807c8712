#pragma once

#include <nlohmann/json.hpp>

#include "records/CaptureSession.h"

namespace nimbra {

// The session's HTTP transactions as the sessions page would show them: start lines, headers and
// each body in the parsed view (content codings undone, pretty-printed where it does so), whole
// rather than cut for the screen. A session without HTTP gets the page's explanation instead.
nlohmann::ordered_json transactionsJson(const CaptureSession& session);

}  // namespace nimbra
