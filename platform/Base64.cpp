#include "platform/Base64.h"

#include <array>

namespace nimbra {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.resize((bytes.size() + 2) / 3 * 4);
  char* write = out.data();
  std::size_t i = 0;
  const std::size_t whole = bytes.size() / 3 * 3;
  for (; i < whole; i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    write[0] = kAlphabet[(group >> 18) & 0x3F];
    write[1] = kAlphabet[(group >> 12) & 0x3F];
    write[2] = kAlphabet[(group >> 6) & 0x3F];
    write[3] = kAlphabet[group & 0x3F];
    write += 4;
  }
  const std::size_t rest = bytes.size() - whole;
  if (rest == 1) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    write[0] = kAlphabet[(group >> 18) & 0x3F];
    write[1] = kAlphabet[(group >> 12) & 0x3F];
    write[2] = '=';
    write[3] = '=';
  } else if (rest == 2) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    write[0] = kAlphabet[(group >> 18) & 0x3F];
    write[1] = kAlphabet[(group >> 12) & 0x3F];
    write[2] = kAlphabet[(group >> 6) & 0x3F];
    write[3] = '=';
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool base64DecodeAppend(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.size() % 4 != 0) return false;
  if (text.empty()) return true;
  std::size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  const std::size_t start = out.size();
  out.resize(start + text.size() / 4 * 3 - padding);
  std::uint8_t* write = out.data() + start;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t fullGroups = text.size() / 4 - (padding ? 1 : 0);
  for (std::size_t g = 0; g < fullGroups; ++g, in += 4) {
    const std::uint8_t a = kDecodeTable[in[0]], b = kDecodeTable[in[1]], c = kDecodeTable[in[2]], d = kDecodeTable[in[3]];
    if ((a | b | c | d) == kInvalid || ((a | b | c | d) & 0xC0)) {
      out.resize(start);
      return false;
    }
    const std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    write[0] = static_cast<std::uint8_t>(group >> 16);
    write[1] = static_cast<std::uint8_t>(group >> 8);
    write[2] = static_cast<std::uint8_t>(group);
    write += 3;
  }
  if (padding) {
    const std::uint8_t a = kDecodeTable[in[0]], b = kDecodeTable[in[1]];
    const std::uint8_t c = padding == 1 ? kDecodeTable[in[2]] : 0;
    const bool badCharacters = ((a | b | c) & 0xC0) != 0;
    // Bits that the padding says are unused must be zero, so every byte string has one encoding.
    const bool strayBits = padding == 2 ? (b & 0x0F) != 0 : (c & 0x03) != 0;
    if (badCharacters || strayBits) {
      out.resize(start);
      return false;
    }
    const std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
    write[0] = static_cast<std::uint8_t>(group >> 16);
    if (padding == 1) write[1] = static_cast<std::uint8_t>(group >> 8);
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (!base64DecodeAppend(text, out)) return std::nullopt;
  return out;
}

}  // namespace nimbra
