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
// in its length. Line ends before the head's first line are taken and dropped (HTTPHeadEnd.h).
// More than `limitBytes` bytes without an end, those dropped line ends included, is too long,
// however the reads cut them; the byte past the limit alone decides that.
class HTTPHeadAssembler {
 public:
  enum class Outcome { incomplete, complete, tooLong };

  explicit HTTPHeadAssembler(std::size_t limitBytes) : limitBytes_(limitBytes) {}

  // Bytes taken towards a head that is not complete yet.
  std::size_t size() const { return skipped_ + pending_.size(); }
  // True while no byte of a head has come (line ends before it aside).
  bool isEmpty() const { return pending_.empty(); }

  // Takes the head's bytes from the front of `bytes`: those up to its end, or all of them (up to
  // one past the limit) while it is incomplete. Once complete, `head` shows the whole head from its
  // first line, empty line included, until `release` or the next `take`; what followed it stays
  // in `bytes`.
  Outcome take(std::string_view& bytes, std::string_view& head);
  // Forgets the head taken, for the next one.
  void release() {
    pending_ = std::string();
    skipped_ = 0;
  }

 private:
  std::size_t limitBytes_;
  std::size_t skipped_ = 0;  // line ends dropped before the head's first byte
  std::string pending_;      // a head's bytes until its empty line has come
};

}  // namespace nimbra
