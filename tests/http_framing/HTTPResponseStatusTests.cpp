#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "http_framing/HTTPResponseStatus.h"

namespace nimbra {
namespace {

TEST(HTTPResponseStatus, StatusCodesAreThreeDigitsAfterTheVersion) {
  const std::pair<std::string, std::optional<int>> cases[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.0 204", 204},
      {"HTTP/1.1 103 Early Hints", 103},
      {"HTTP/1.1 2OO OK", std::nullopt},
      {"HTTP/1.1 200OK", std::nullopt},
      {"HTTP/1.1  200 OK", std::nullopt},
      {"HTTP/1.1 20", std::nullopt},
      {"HTTP/1.1 099 Low", std::nullopt},
      {"ICY 200 OK", std::nullopt},
  };
  for (const auto& [line, status] : cases) EXPECT_EQ(responseStatusCode(line), status) << line;

  for (const int interim : {100, 102, 103, 199}) EXPECT_TRUE(isInterimStatus(interim)) << interim;
  for (const int other : {101, 200, 204, 304, 99}) EXPECT_FALSE(isInterimStatus(other)) << other;
}

}  // namespace
}  // namespace nimbra
