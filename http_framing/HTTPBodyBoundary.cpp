#include "http_framing/HTTPBodyBoundary.h"

#include <algorithm>

#include "http_framing/HTTPResponseStatus.h"
#include "platform/Text.h"

namespace nimbra {
namespace {

// A chunk-size line's extension, or one trailer line, longer than this is not HTTP a client or
// server would send; a whole trailer section likewise.
constexpr std::size_t kFramingLineLimitBytes = 4096;
constexpr std::size_t kTrailerLimitBytes = 65536;
// 15 hex digits: a chunk below 2^60 bytes, so the size never overflows.
constexpr std::size_t kChunkSizeDigitLimit = 15;
// 18 decimal digits: a length below 10^18 bytes, far more than any body and never an overflow.
constexpr std::size_t kContentLengthDigitLimit = 18;

std::string_view trimmedOfSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Calls `each` with every element of a comma-separated field value, trimmed, empty ones skipped.
template <class Each>
void forEachListElement(std::string_view value, Each each) {
  while (true) {
    const auto comma = value.find(',');
    const std::string_view element = trimmedOfSpacesAndTabs(value.substr(0, comma));
    if (!element.empty()) each(element);
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

// What the framing fields of a head say, before the rules of requests or responses apply. A
// fault is kept per field: a transfer coding overrides any length (RFC 9112 section 6.3), so a
// reading that follows it has no use for the length, faulty or not.
struct FramingFields {
  bool faultyLength = false;
  bool faultyCoding = false;
  std::optional<std::uint64_t> contentLength;
  bool hasTransferEncoding = false;
  std::size_t chunkedCodings = 0;
  bool chunkedIsLast = false;

  bool faulty() const { return faultyLength || faultyCoding; }
  // Chunked, once and as the last coding: the one transfer coding whose end can be told.
  bool isChunked() const { return chunkedIsLast && chunkedCodings == 1; }
};

std::optional<std::uint64_t> decimalLength(std::string_view text) {
  if (text.empty() || text.size() > kContentLengthDigitLimit) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Reads the header lines of one head, one after another.
class FramingFieldReader {
 public:
  void read(std::string_view line);
  const FramingFields& fields() const { return fields_; }

 private:
  void readLength(std::string_view value);
  void readCodings(std::string_view value);

  enum class Field { other, length, coding };
  void markFaulty(Field field) { (field == Field::length ? fields_.faultyLength : fields_.faultyCoding) = true; }

  FramingFields fields_;
  // The field the last line belonged to: a folded continuation is a fault of that field.
  Field previous_ = Field::other;
};

void FramingFieldReader::read(std::string_view line) {
  if (line.empty()) return;
  if (line.front() == ' ' || line.front() == '\t') {
    // A folded continuation would add to the value after this reader has judged it.
    if (previous_ != Field::other) markFaulty(previous_);
    return;
  }
  const auto colon = line.find(':');
  const std::string_view rawName = line.substr(0, colon);
  const std::string_view name = trimmedOfSpacesAndTabs(rawName);
  const bool isLength = colon != std::string_view::npos && asciiCaseInsensitiveEqual(name, "content-length");
  const bool isCoding = colon != std::string_view::npos && asciiCaseInsensitiveEqual(name, "transfer-encoding");
  previous_ = isLength ? Field::length : isCoding ? Field::coding : Field::other;
  if (previous_ == Field::other) return;
  // "Content-Length :" is read as the field by some servers and as another field by others.
  if (name.size() != rawName.size()) markFaulty(previous_);
  if (isLength) return readLength(line.substr(colon + 1));
  readCodings(line.substr(colon + 1));
}

void FramingFieldReader::readLength(std::string_view value) {
  bool sawElement = false;
  forEachListElement(value, [&](std::string_view element) {
    sawElement = true;
    const auto length = decimalLength(element);
    if (!length || (fields_.contentLength && *fields_.contentLength != *length)) {
      fields_.faultyLength = true;
      return;
    }
    fields_.contentLength = length;
  });
  if (!sawElement) fields_.faultyLength = true;
}

void FramingFieldReader::readCodings(std::string_view value) {
  fields_.hasTransferEncoding = true;
  forEachListElement(value, [&](std::string_view element) {
    const std::string_view coding = trimmedOfSpacesAndTabs(element.substr(0, element.find(';')));
    fields_.chunkedIsLast = asciiCaseInsensitiveEqual(coding, "chunked");
    if (fields_.chunkedIsLast) ++fields_.chunkedCodings;
  });
}

}  // namespace

HTTPBodyBoundary::HTTPBodyBoundary(Kind kind, std::uint64_t length) : kind_(kind), remaining_(length) {
  switch (kind) {
    case Kind::empty: state_ = State::complete; break;
    case Kind::length: state_ = length == 0 ? State::complete : State::data; break;
    case Kind::chunked: state_ = State::chunkSize; break;
    case Kind::untilClose: state_ = State::data; break;
  }
}

std::optional<HTTPBodyBoundary> HTTPBodyBoundary::ofRequest(std::span<const std::string_view> headerLines,
                                                            std::string_view version) {
  FramingFieldReader reader;
  for (const std::string_view line : headerLines) reader.read(line);
  const FramingFields& fields = reader.fields();
  if (fields.faulty()) return std::nullopt;
  if (fields.hasTransferEncoding) {
    if (fields.contentLength || version == "HTTP/1.0" || !fields.isChunked()) return std::nullopt;
    return chunkedBody();
  }
  if (fields.contentLength) return ofLength(*fields.contentLength);
  return none();
}

HTTPBodyBoundary HTTPBodyBoundary::ofRequestAsRead(std::span<const std::string_view> headerLines,
                                                   std::string_view version) {
  FramingFieldReader reader;
  for (const std::string_view line : headerLines) reader.read(line);
  const FramingFields& fields = reader.fields();
  // RFC 9112 section 6.1: an HTTP/1.0 request with a transfer coding has faulty framing, whatever
  // its length says.
  if (fields.faultyCoding || (fields.hasTransferEncoding && version == "HTTP/1.0")) return toEndOfStream();
  if (fields.hasTransferEncoding) return fields.isChunked() ? chunkedBody() : toEndOfStream();
  if (fields.faultyLength) return toEndOfStream();
  if (fields.contentLength) return ofLength(*fields.contentLength);
  return none();
}

namespace {

// RFC 9112 section 6.3: whatever their framing fields say (a HEAD answer's describe the body a
// GET would have had, a 304's the stored one), these answers end with their head.
bool answerHasNoBody(int status, bool answersHeadRequest) {
  return answersHeadRequest || isInformationalStatus(status) || status == kNoContentStatus ||
         status == kNotModifiedStatus;
}

// The body of an answer that has one, as its framing fields tell.
HTTPBodyBoundary answerBody(const FramingFields& fields) {
  if (fields.faultyCoding) return HTTPBodyBoundary::toEndOfStream();
  // A transfer coding overrides any length, faulty or not; one that does not end in chunked runs
  // to the close.
  if (fields.hasTransferEncoding) {
    return fields.isChunked() ? HTTPBodyBoundary::chunkedBody() : HTTPBodyBoundary::toEndOfStream();
  }
  if (fields.faultyLength || !fields.contentLength) return HTTPBodyBoundary::toEndOfStream();
  return HTTPBodyBoundary::ofLength(*fields.contentLength);
}

}  // namespace

HTTPBodyBoundary HTTPBodyBoundary::ofResponse(int status, bool answersHeadRequest, std::string_view headerSection) {
  if (answerHasNoBody(status, answersHeadRequest)) return none();
  FramingFieldReader reader;
  while (!headerSection.empty()) {
    const auto end = headerSection.find('\n');
    std::string_view line = headerSection.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    reader.read(line);
    if (end == std::string_view::npos) break;
    headerSection.remove_prefix(end + 1);
  }
  return answerBody(reader.fields());
}

HTTPBodyBoundary HTTPBodyBoundary::ofResponse(int status, bool answersHeadRequest,
                                              std::span<const std::string_view> headerLines) {
  if (answerHasNoBody(status, answersHeadRequest)) return none();
  FramingFieldReader reader;
  for (const std::string_view line : headerLines) reader.read(line);
  return answerBody(reader.fields());
}

std::size_t HTTPBodyBoundary::consumeInto(std::string_view bytes, ContentSink content) {
  if (state_ == State::complete || state_ == State::malformed) return 0;
  switch (kind_) {
    case Kind::empty: return 0;
    case Kind::untilClose:
      content(bytes);
      return bytes.size();
    case Kind::length: {
      const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
      content(bytes.substr(0, taken));
      remaining_ -= taken;
      if (remaining_ == 0) state_ = State::complete;
      return taken;
    }
    case Kind::chunked: return consumeChunked(bytes, content);
  }
  return 0;
}

std::size_t HTTPBodyBoundary::consumeChunked(std::string_view bytes, ContentSink content) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    switch (state_) {
      case State::data: {
        const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size() - i));
        content(bytes.substr(i, taken));
        i += taken;
        remaining_ -= taken;
        if (remaining_ == 0) {
          state_ = State::chunkDataEnd;
          sawCarriageReturn_ = false;
        }
        break;
      }
      case State::chunkSize: {
        const int digit = asciiHexDigitValue(c);
        if (digit >= 0) {
          if (++sizeDigits_ > kChunkSizeDigitLimit) {
            state_ = State::malformed;
            return i;
          }
          chunkSize_ = chunkSize_ * 16 + static_cast<std::uint64_t>(digit);
          ++i;
          break;
        }
        // The size ends at white space, an extension or the line end; anything else is no size.
        if (sizeDigits_ == 0 || (c != ' ' && c != '\t' && c != ';' && c != '\r' && c != '\n')) {
          state_ = State::malformed;
          return i;
        }
        state_ = State::chunkExtension;
        lineBytes_ = 0;
        break;
      }
      case State::chunkExtension:
        ++i;
        if (c != '\n') {
          if (++lineBytes_ > kFramingLineLimitBytes) {
            state_ = State::malformed;
            return i;
          }
          break;
        }
        if (chunkSize_ == 0) {
          state_ = State::trailer;
          lineBytes_ = 0;
        } else {
          state_ = State::data;
          remaining_ = chunkSize_;
        }
        chunkSize_ = 0;
        sizeDigits_ = 0;
        break;
      case State::chunkDataEnd:
        if (c == '\r' && !sawCarriageReturn_) {
          sawCarriageReturn_ = true;
          ++i;
        } else if (c == '\n') {
          state_ = State::chunkSize;
          ++i;
        } else {
          state_ = State::malformed;
          return i;
        }
        break;
      case State::trailer:
        ++i;
        if (c == '\n') {
          if (lineBytes_ == 0) {
            state_ = State::complete;
            return i;
          }
          lineBytes_ = 0;
        } else if (c != '\r') {
          ++lineBytes_;
          if (++trailerBytes_ > kTrailerLimitBytes) {
            state_ = State::malformed;
            return i;
          }
        }
        break;
      case State::complete:
      case State::malformed:
        return i;
    }
  }
  return i;
}

}  // namespace nimbra
