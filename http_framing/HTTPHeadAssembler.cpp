#include "http_framing/HTTPHeadAssembler.h"

#include <algorithm>
#include <optional>

#include "http_framing/HTTPHeadEnd.h"

namespace nimbra {

HTTPHeadAssembler::Outcome HTTPHeadAssembler::take(std::string_view& bytes, std::string_view& head) {
  const bool isRequest = kind_ == Kind::request;
  const auto findEnd = [isRequest](std::string_view text, std::size_t from) {
    return isRequest ? findRequestHeadEnd(text, from) : findResponseHeadEnd(text, from);
  };
  const std::size_t before = pending_.size();
  const std::string_view taken = bytes.substr(0, limitBytes_ + 1 - before);
  std::optional<std::size_t> end;
  if (before == 0) {
    end = findEnd(taken, 0);
    if (end) {
      head = bytes.substr(0, *end);
      bytes.remove_prefix(*end);
      return Outcome::complete;
    }
    pending_.assign(taken);
  } else {
    pending_.append(taken);
    end = findEnd(pending_, resumedHeadEndSearch(before, isRequest ? kRequestHeadEndOverlap : kResponseHeadEndOverlap));
  }
  if (!end) {
    bytes.remove_prefix(taken.size());
    return pending_.size() > limitBytes_ ? Outcome::tooLong : Outcome::incomplete;
  }
  bytes.remove_prefix(*end - before);
  pending_.resize(*end);
  head = pending_;
  return Outcome::complete;
}

}  // namespace nimbra
