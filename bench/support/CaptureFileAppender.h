#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace nimbra::bench {

// Writes all of `bytes` to `fd`, stopping at the first failed write.
void appendAll(int fd, const std::string& bytes);

// Appends `rate` capture lines a second to `file`, as another process's capture writer would: in
// batches every 10 ms, line `n` from `line(n)`, counting them in `appended`, until `stop` is set.
void appendLinesAtRate(const std::filesystem::path& file, std::size_t rate, const std::atomic<bool>& stop,
                       std::atomic<std::size_t>& appended, const std::function<std::string(std::size_t n)>& line);

}  // namespace nimbra::bench
