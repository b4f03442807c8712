#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace nimbra {

// Where the body of one HTTP/1.x message ends in the stream that carries it (RFC 9112, section
// 6), found as the bytes pass: nothing is buffered, so a body of any size costs no memory.
//
// The one reading of message framing: the proxy follows the messages it relays with it, and the
// reader rebuilds recorded exchanges with it, so the two never disagree about where a message ends.
class HTTPBodyBoundary {
 public:
  enum class Kind {
    empty,       // no body at all
    length,      // exactly `length` bytes
    chunked,     // chunks up to the last one and its trailer section
    untilClose,  // everything up to the end of the stream
  };

  // The body of a request with these header lines (the request line excluded) and this version:
  // a Content-Length, chunked as the last transfer coding, or no body. None when the framing is
  // faulty and the request must be refused: a Content-Length that is not one number, a transfer
  // coding other than chunked last, both fields at once (the classic way to smuggle a second
  // request past a proxy), a framing field folded over lines or written with white space before
  // its colon, or a transfer coding in an HTTP/1.0 request.
  static std::optional<HTTPBodyBoundary> ofRequest(std::span<const std::string_view> headerLines,
                                                   std::string_view version);
  // The same request as a recipient reads it that takes whatever reaches it, as the origin of a
  // decrypted connection does (the proxy relays those streams without reframing them), and as the
  // reader of recorded streams must: chunked as the last transfer coding wins over any
  // Content-Length, which is then ignored (RFC 9112 section 6.3); faulty framing that no reading
  // can end runs to the end of the stream.
  static HTTPBodyBoundary ofRequestAsRead(std::span<const std::string_view> headerLines, std::string_view version);
  // The body of a response with this status and header section (the lines after the status line,
  // each ending in LF or CR LF). An answer to HEAD, 1xx, 204 and 304 have none, whatever their
  // header says; any other: chunked (which overrides any Content-Length), a Content-Length, or up
  // to the end of the stream, which is also what a response with faulty framing gets, since only
  // the end of the stream then surely ends it.
  static HTTPBodyBoundary ofResponse(int status, bool answersHeadRequest, std::string_view headerSection);
  // The same for header lines already cut at their line ends.
  static HTTPBodyBoundary ofResponse(int status, bool answersHeadRequest, std::span<const std::string_view> headerLines);

  static HTTPBodyBoundary none() { return HTTPBodyBoundary(Kind::empty, 0); }
  static HTTPBodyBoundary ofLength(std::uint64_t length) { return HTTPBodyBoundary(Kind::length, length); }
  static HTTPBodyBoundary chunkedBody() { return HTTPBodyBoundary(Kind::chunked, 0); }
  static HTTPBodyBoundary toEndOfStream() { return HTTPBodyBoundary(Kind::untilClose, 0); }

  HTTPBodyBoundary() = default;

  Kind kind() const { return kind_; }
  // Takes body bytes from the start of `bytes` and tells how many belong to the body; fewer than
  // all of them once the body is complete (the rest is the next message) or malformed.
  std::size_t consume(std::string_view bytes) { return consumeInto(bytes, ContentSink{}); }
  // The same, handing the body's content to `content` (called with a std::string_view) as it
  // passes: a length or until-close body as it is, a chunked body without its framing (sizes,
  // extensions, line ends and trailer), one piece per chunk.
  template <class Content>
  std::size_t consume(std::string_view bytes, Content&& content) {
    using Target = std::remove_reference_t<Content>;
    return consumeInto(bytes, ContentSink{const_cast<void*>(static_cast<const void*>(&content)),
                                          [](void* target, std::string_view piece) { (*static_cast<Target*>(target))(piece); }});
  }
  bool isComplete() const { return state_ == State::complete; }
  // Chunked framing that cannot be read: where the body ends is unknown for good.
  bool isMalformed() const { return state_ == State::malformed; }

  friend bool operator==(const HTTPBodyBoundary&, const HTTPBodyBoundary&) = default;

 private:
  enum class State {
    data,            // `remaining` bytes of a length body or of a chunk
    chunkSize,       // hex digits of a chunk size
    chunkExtension,  // what follows the size up to the line end
    chunkDataEnd,    // CR LF after a chunk's data
    trailer,         // trailer lines up to an empty one
    complete,
    malformed,
  };

  // Where content goes; nowhere when `append` is null.
  struct ContentSink {
    void* target = nullptr;
    void (*append)(void* target, std::string_view piece) = nullptr;
    void operator()(std::string_view piece) const {
      if (append && !piece.empty()) append(target, piece);
    }
  };

  HTTPBodyBoundary(Kind kind, std::uint64_t length);
  std::size_t consumeInto(std::string_view bytes, ContentSink content);
  std::size_t consumeChunked(std::string_view bytes, ContentSink content);

  Kind kind_ = Kind::empty;
  State state_ = State::complete;
  std::uint64_t remaining_ = 0;
  // Chunked framing: digits of the size read so far, bytes of the current framing line (bounded,
  // so a peer cannot make the proxy read an endless extension or trailer), and whether a CR was
  // just seen.
  std::uint64_t chunkSize_ = 0;
  std::size_t sizeDigits_ = 0;
  std::size_t lineBytes_ = 0;
  std::size_t trailerBytes_ = 0;
  bool sawCarriageReturn_ = false;
};

}  // namespace nimbra
