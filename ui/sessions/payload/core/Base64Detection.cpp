#include "ui/sessions/payload/core/Base64Detection.h"

#include <algorithm>
#include <functional>

#include "platform/Base64.h"
#include "platform/Utf8.h"
#include "ui/sessions/payload/core/PayloadCharacters.h"

namespace nimbra {

namespace {

bool isBase64Sign(char32_t scalar) { return scalar == '+' || scalar == '/' || scalar == '='; }

std::string_view trimmedAround(std::string_view text) { return trimmedOfWhitespaceAndNewlines(text); }

}  // namespace

std::optional<Base64Candidate> base64Candidate(std::string_view paragraph) {
  const std::string_view trimmedParagraph = trimmedAround(paragraph);
  std::string normalized;
  normalized.reserve(trimmedParagraph.size() + 2);
  std::size_t characters = 0;
  bool hasDigitOrSign = false;
  std::size_t position = 0;
  while (position < trimmedParagraph.size()) {
    const std::size_t begin = position;
    char32_t scalar = nextPayloadCharacter(trimmedParagraph, position);
    if (isWhitespaceOrNewline(scalar) || isPayloadWhiteSpace(scalar)) continue;
    if (scalar == '-') scalar = '+';
    else if (scalar == '_') scalar = '/';
    if (!(isPayloadLetter(scalar) || isPayloadNumber(scalar) || isBase64Sign(scalar))) return std::nullopt;
    hasDigitOrSign = hasDigitOrSign || isPayloadNumber(scalar) || isBase64Sign(scalar);
    if (scalar < 0x80) normalized.push_back(static_cast<char>(scalar));
    else normalized.append(trimmedParagraph.substr(begin, position - begin));
    ++characters;
  }
  if (characters < kBase64CandidateMinimumLength || !hasDigitOrSign) return std::nullopt;
  switch (characters % 4) {
    case 1: return std::nullopt;
    case 2: normalized.append("=="); break;
    case 3: normalized.append("="); break;
    default: break;
  }
  auto decoded = base64Decode(normalized);
  if (!decoded) return std::nullopt;
  return Base64Candidate{paragraph, std::move(normalized), std::move(*decoded)};
}

std::string wrapLines(std::string_view text, std::size_t width) {
  std::string out;
  if (text.empty() || width == 0) return std::string(text);
  out.reserve(text.size() + text.size() / width);
  std::size_t position = 0;
  std::size_t inLine = 0;
  while (position < text.size()) {
    const std::size_t begin = position;
    nextPayloadCharacter(text, position);
    if (inLine == width) {
      out.push_back('\n');
      inLine = 0;
    }
    out.append(text.substr(begin, position - begin));
    ++inLine;
  }
  return out;
}

std::optional<NimbraBase64Preview> detectBase64Preview(std::string_view text) {
  std::optional<Base64Candidate> best;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    const std::size_t separator = text.find("\n\n", begin);
    const std::size_t end = separator == std::string_view::npos ? text.size() : separator;
    auto candidate = base64Candidate(text.substr(begin, end - begin));
    // Strictly longer wins, so among equals the earliest paragraph stays.
    if (candidate && (!best || candidate->normalizedText.size() > best->normalizedText.size()))
      best = std::move(candidate);
    if (separator == std::string_view::npos) break;
    begin = separator + 2;
  }
  if (!best) return std::nullopt;

  // The chosen paragraph may also stand earlier (say, ending an earlier paragraph); the block is
  // placed at its first occurrence. Boyer-Moore keeps the search linear for long repetitive blocks.
  const auto found = std::search(text.begin(), text.end(),
                                 std::boyer_moore_searcher(best->paragraph.begin(), best->paragraph.end()));
  if (found == text.end()) return std::nullopt;
  const auto at = static_cast<std::size_t>(found - text.begin());
  std::string_view encoded = best->normalizedText;
  while (!encoded.empty() && encoded.front() == '=') encoded.remove_prefix(1);
  while (!encoded.empty() && encoded.back() == '=') encoded.remove_suffix(1);
  return NimbraBase64Preview{std::string(trimmedAround(text.substr(0, at))),
                             wrapLines(encoded, kBase64PreviewLineWidth),
                             std::string(trimmedAround(text.substr(at + best->paragraph.size()))),
                             static_cast<std::int64_t>(best->decoded.size())};
}

}  // namespace nimbra
