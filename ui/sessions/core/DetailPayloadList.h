#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/CaptureSession.h"
#include "app/view_state/SessionDetailTab.h"
#include "records/http/HTTPTransactionCache.h"
#include "ui/sessions/payload/core/DetailPayload.h"

namespace nimbra {

// The payload panels of the session detail for a tab, in order: on the overview tab the request
// head and body and the response head and body of the shown transaction, on the body tab the
// two bodies, on the raw tab the connection's two recorded streams. Each identifier is the
// session's id, a hyphen, the shown index and the element's suffix, so the body panels keep
// their identity between the overview and body tabs and a panel starts afresh for another
// transaction or session. `transactions` may be null (none parsed yet); the shown transaction is
// the one at `shownIndex` when there is one.
std::vector<DetailPayload> detailPayloads(const CaptureSession& session, const SharedHTTPTransactions& transactions,
                                          std::size_t shownIndex, SessionDetailTab tab);

// Whether a panel showing `shown` would show exactly the same for `next`: the same panel, texts
// and accent, and the same bytes (compared by content, since a session that grew is parsed again
// into new messages that may hold the very same transaction). The detail hands a panel a payload
// again only when this is false, so a growing session does not render and lay out its panels anew.
bool showsSamePayload(const DetailPayload& shown, const DetailPayload& next);

}  // namespace nimbra
