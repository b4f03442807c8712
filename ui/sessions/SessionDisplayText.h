#pragma once

#include <string_view>

#include <QString>

namespace nimbra {

// Captured text (addresses, hosts, start lines, header names and values) as the page shows it:
// UTF-8 read with U+FFFD for malformed bytes, and every control character and bidirectional
// formatting character (embeddings, overrides, isolates and marks) shown as U+FFFD, so a host
// name can neither reorder nor hide the text of a row. Only display copies are changed; searches
// and copies keep the captured bytes.
QString displaySafeText(std::string_view text);

}  // namespace nimbra
