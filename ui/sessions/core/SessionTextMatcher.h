#pragma once

#include <string>
#include <string_view>

namespace nimbra {

// Whether a text contains the session search query, compared as payload texts are highlighted
// (PayloadSearchQuery): the query trimmed of white space and line breaks, case and diacritics
// ignored, no locale, and a match covering whole characters. Text that is not valid UTF-8 reads
// every malformed byte as U+FFFD.
//
// Built for the session list's content search, which runs over up to 64 KiB of each direction of
// a thousand sessions on every new query: the folded form of each character comes from a shared
// table, pure ASCII text is only lowered, and the folded text is searched byte-wise. Safe to use
// from several threads at once.
class SessionTextMatcher {
 public:
  explicit SessionTextMatcher(std::string_view query);

  // The query as compared: trimmed.
  const std::string& query() const { return query_; }
  // True when nothing can match (a blank query, or one of combining marks alone).
  bool isEmpty() const { return folded_.empty(); }

  bool matches(std::string_view text) const;

 private:
  std::string query_;
  std::string folded_;  // UTF-8 of the folded query
  bool foldedIsASCII_ = true;
};

}  // namespace nimbra
