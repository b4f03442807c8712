#include <gtest/gtest.h>

#include "engine/tls/InterceptionScope.h"

namespace nimbra {
namespace {

LocalProxyConfiguration scope(std::vector<std::string> allow, std::vector<std::string> bypass, bool enabled = true) {
  LocalProxyConfiguration configuration;
  configuration.enableMITM = enabled;
  configuration.mitmAllowlist = std::move(allow);
  configuration.mitmBypassList = std::move(bypass);
  return configuration;
}

TEST(InterceptionScope, DecryptionOffTunnelsEverything) {
  EXPECT_FALSE(shouldInterceptHost(scope({"example.com"}, {}, false), "example.com"));
  EXPECT_FALSE(shouldInterceptHost(scope({}, {}, false), "example.com"));
}

TEST(InterceptionScope, EmptyListsDecryptEveryHost) {
  EXPECT_TRUE(shouldInterceptHost(scope({}, {}), "example.com"));
  EXPECT_TRUE(shouldInterceptHost(scope({}, {}), "10.0.0.1"));
}

TEST(InterceptionScope, EveryBypassSpellingCoversTheDomainAndItsSubdomainsOnly) {
  for (const char* entry : {"*.example.com", ".example.com", "example.com", "EXAMPLE.COM."}) {
    const auto configuration = scope({}, {entry});
    EXPECT_FALSE(shouldInterceptHost(configuration, "example.com")) << entry;
    EXPECT_FALSE(shouldInterceptHost(configuration, "api.example.com")) << entry;
    EXPECT_FALSE(shouldInterceptHost(configuration, "API.Example.Com")) << entry;
    EXPECT_TRUE(shouldInterceptHost(configuration, "badexample.com")) << entry;
  }
}

TEST(InterceptionScope, AllowListSelectsHostsAndBypassWins) {
  const auto configuration = scope({"example.com"}, {"secret.example.com"});
  EXPECT_TRUE(shouldInterceptHost(configuration, "example.com"));
  EXPECT_TRUE(shouldInterceptHost(configuration, "a.b.example.com"));
  EXPECT_FALSE(shouldInterceptHost(configuration, "example.org"));
  EXPECT_FALSE(shouldInterceptHost(configuration, "secret.example.com"));
  EXPECT_FALSE(shouldInterceptHost(configuration, "x.secret.example.com"));
  EXPECT_FALSE(shouldInterceptHost(scope({"both.test"}, {"both.test"}), "both.test"));
}

// The lists decide on the same canonical host as the capture rules: a client cannot leave the
// bypass list (or the allow-list) by spelling its host another way.
TEST(InterceptionScope, EntriesMeetEverySpellingOfAHost) {
  const struct {
    const char* entry;
    const char* host;
    bool matches;
  } cases[] = {
      {"example.com", "example.com.", true},   {"example.com", "API.Example.COM.", true},
      {"127.0.0.0/8", "127.1", true},          {"127.0.0.0/8", "2130706433", true},
      {"127.0.0.0/8", "::ffff:127.0.0.1", true}, {"10.0.0.1", "0xa.1", true},
      {"10.0.0.1", "::FFFF:a00:1", true},      {"::1", "0:0:0:0:0:0:0:1", true},
      {"example.com", "example.com..", false}, {"", "example.com.", false},
      {".", "anything", false},
  };
  for (const auto& c : cases) EXPECT_EQ(interceptionEntryMatches(c.entry, c.host), c.matches) << c.entry << " " << c.host;
  EXPECT_FALSE(shouldInterceptHost(scope({}, {"secret.example"}), "secret.example."));
  EXPECT_FALSE(shouldInterceptHost(scope({}, {"127.0.0.0/8"}), "0x7f.0.0.1"));
  EXPECT_TRUE(shouldInterceptHost(scope({"10.0.0.1"}, {}), "167772161"));
}

struct RangeCase {
  const char* entry;
  const char* host;
  bool matches;
};

TEST(InterceptionScope, AddressEntriesMatchAddressesAndRangesTheirMembers) {
  const std::vector<RangeCase> cases = {
      {"10.0.0.1", "10.0.0.1", true},       {"10.0.0.1", "10.0.0.2", false},
      {"10.0.0.0/8", "10.200.3.4", true},   {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.0/24", "192.168.1.77", true}, {"192.168.1.0/24", "192.168.2.1", false},
      {"10.0.0.0/8", "10.example.com", false}, {"0.0.0.0/0", "203.0.113.9", true},
      {"10.1.2.3/32", "10.1.2.3", true},    {"10.1.2.3/32", "10.1.2.4", false},
      {"fd00::/8", "fd12::1", true},        {"fd00::/8", "[fd12::1]", true},
      {"fd00::/8", "fe80::1", false},       {"fd00::/8", "10.0.0.1", false},
      {"10.0.0.0/33", "10.0.0.1", false},   {"10.0.0.0/x", "10.0.0.1", false},
      {"https://example.com/", "example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(interceptionEntryMatches(c.entry, c.host), c.matches) << c.entry << " " << c.host;
  EXPECT_FALSE(shouldInterceptHost(scope({}, {"127.0.0.0/8"}), "127.0.0.1"));
  EXPECT_TRUE(shouldInterceptHost(scope({"127.0.0.0/8"}, {}), "127.9.9.9"));
}

}  // namespace
}  // namespace nimbra
