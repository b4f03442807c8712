#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace nimbra::testing {

// The gzip form of `input`, made with zlib at `level`: bodies for the decoders to undo.
std::vector<std::uint8_t> gzipped(std::span<const std::uint8_t> input, int level = 9);
std::vector<std::uint8_t> gzipped(std::string_view input, int level = 9);

}  // namespace nimbra::testing
