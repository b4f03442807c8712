#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "records/http/NimbraHTTPImagePreview.h"
#include "records/http/NimbraHTTPTransaction.h"

// The parsed HTTP records hash by all of their fields, like they compare.
namespace nimbra::detail {

inline void hashCombine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}
template <class Bytes>
std::size_t hashBytes(const Bytes& bytes) {
  return std::hash<std::string_view>{}({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

}  // namespace nimbra::detail

template <>
struct std::hash<nimbra::NimbraHTTPHeader> {
  std::size_t operator()(const nimbra::NimbraHTTPHeader& header) const noexcept {
    std::size_t seed = std::hash<std::string>{}(header.name);
    nimbra::detail::hashCombine(seed, std::hash<std::string>{}(header.value));
    return seed;
  }
};

template <>
struct std::hash<nimbra::NimbraHTTPMessage> {
  std::size_t operator()(const nimbra::NimbraHTTPMessage& message) const noexcept {
    using nimbra::detail::hashCombine;
    std::size_t seed = static_cast<std::size_t>(message.kind);
    hashCombine(seed, std::hash<std::string>{}(message.startLine));
    for (const auto& header : message.headers) hashCombine(seed, std::hash<nimbra::NimbraHTTPHeader>{}(header));
    hashCombine(seed, nimbra::detail::hashBytes(message.body));
    hashCombine(seed, message.bodyIsComplete);
    hashCombine(seed, message.sourceWasTruncated);
    return seed;
  }
};

template <>
struct std::hash<nimbra::NimbraHTTPTransaction> {
  std::size_t operator()(const nimbra::NimbraHTTPTransaction& transaction) const noexcept {
    std::size_t seed = 0;
    for (const auto* message : {&transaction.request, &transaction.response})
      nimbra::detail::hashCombine(seed, *message ? std::hash<nimbra::NimbraHTTPMessage>{}(**message) : 0x51ED);
    return seed;
  }
};

template <>
struct std::hash<nimbra::NimbraHTTPImagePreview> {
  std::size_t operator()(const nimbra::NimbraHTTPImagePreview& preview) const noexcept {
    using nimbra::detail::hashCombine;
    std::size_t seed = nimbra::detail::hashBytes(preview.data);
    hashCombine(seed, std::hash<std::string>{}(preview.formatName));
    hashCombine(seed, std::hash<std::string>{}(preview.mimeType));
    for (const auto& coding : preview.contentEncodings) hashCombine(seed, std::hash<std::string>{}(coding));
    hashCombine(seed, preview.wasBase64Encoded);
    return seed;
  }
};
