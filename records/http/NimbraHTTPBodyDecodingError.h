#pragma once

#include <string>
#include <utility>
#include <variant>

namespace nimbra {

// Why a body could not be decoded; `description()` is the user-facing text in the current
// interface language.
struct NimbraHTTPBodyDecodingError {
  enum class Kind { unsupportedEncoding, invalidCompressedData, outputTooLarge };

  Kind kind = Kind::invalidCompressedData;
  std::string codingName;  // empty for outputTooLarge

  static NimbraHTTPBodyDecodingError unsupportedEncoding(std::string coding) {
    return {Kind::unsupportedEncoding, std::move(coding)};
  }
  static NimbraHTTPBodyDecodingError invalidCompressedData(std::string coding) {
    return {Kind::invalidCompressedData, std::move(coding)};
  }
  static NimbraHTTPBodyDecodingError outputTooLarge() { return {Kind::outputTooLarge, {}}; }

  std::string description() const;

  bool operator==(const NimbraHTTPBodyDecodingError&) const = default;
};

// A decoded value or the reason decoding failed.
template <class T>
class HTTPBodyDecodingResult {
 public:
  HTTPBodyDecodingResult(T value) : state_(std::move(value)) {}
  HTTPBodyDecodingResult(NimbraHTTPBodyDecodingError error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const NimbraHTTPBodyDecodingError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, NimbraHTTPBodyDecodingError> state_;
};

}  // namespace nimbra
