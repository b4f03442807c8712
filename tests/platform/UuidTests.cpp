#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/Uuid.h"

namespace nimbra {
namespace {

TEST(Uuid, IsUpperCaseVersionFourTextAndUnique) {
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const auto uuid = makeUuidString();
    ASSERT_TRUE(std::regex_match(uuid, shape)) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace nimbra
