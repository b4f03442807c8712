#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nimbra {

// One HTTP/1.x head, request or answer, assembled from the reads that carry it, up to a limit.
//
// A head that arrives whole in one read (nearly all of them) is handed out where it lies, without
// a copy; only a head cut by reads is gathered, and each search for its end resumes where the
// previous one stopped (HTTPHeadEnd.h), so a head that trickles in byte by byte costs time linear
// in its length. More than `limitBytes` bytes without an end is too long, however the reads cut
// them; the byte past the limit alone decides that.
class HTTPHeadAssembler {
 public:
  enum class Kind {
    request,   // ends at CR LF CR LF only
    response,  // also at an empty line of bare line feeds
  };
  enum class Outcome { incomplete, complete, tooLong };

  HTTPHeadAssembler(Kind kind, std::size_t limitBytes) : kind_(kind), limitBytes_(limitBytes) {}

  // Bytes gathered of a head that is not complete yet.
  std::size_t size() const { return pending_.size(); }
  bool isEmpty() const { return pending_.empty(); }

  // Takes the head's bytes from the front of `bytes`: those up to its end, or all of them (up to
  // one past the limit) while it is incomplete. Once complete, `head` shows the whole head, empty
  // line included, until `release` or the next `take`; what followed it stays in `bytes`.
  Outcome take(std::string_view& bytes, std::string_view& head);
  // Forgets the head taken, for the next one.
  void release() { pending_ = std::string(); }

 private:
  Kind kind_;
  std::size_t limitBytes_;
  std::string pending_;  // a head's bytes until its empty line has come
};

}  // namespace nimbra
