#include "http_framing/HTTPHeadAssembler.h"

#include <algorithm>
#include <optional>

#include "http_framing/HTTPHeadEnd.h"

namespace nimbra {

HTTPHeadAssembler::Outcome HTTPHeadAssembler::take(std::string_view& bytes, std::string_view& head) {
  if (pending_.empty()) {
    const std::size_t lineEnds = std::min(leadingLineEndBytes(bytes), limitBytes_ + 1 - skipped_);
    skipped_ += lineEnds;
    bytes.remove_prefix(lineEnds);
    if (skipped_ > limitBytes_) return Outcome::tooLong;
    if (bytes.empty()) return Outcome::incomplete;
  }
  const std::size_t before = pending_.size();
  const std::string_view taken = bytes.substr(0, limitBytes_ + 1 - size());
  std::optional<std::size_t> end;
  if (before == 0) {
    end = findHeadEnd(taken);
    if (end) {
      head = bytes.substr(0, *end);
      bytes.remove_prefix(*end);
      return Outcome::complete;
    }
    pending_.assign(taken);
  } else {
    pending_.append(taken);
    end = findHeadEnd(pending_, resumedHeadEndSearch(before));
  }
  if (!end) {
    bytes.remove_prefix(taken.size());
    return size() > limitBytes_ ? Outcome::tooLong : Outcome::incomplete;
  }
  bytes.remove_prefix(*end - before);
  pending_.resize(*end);
  head = pending_;
  return Outcome::complete;
}

}  // namespace nimbra
