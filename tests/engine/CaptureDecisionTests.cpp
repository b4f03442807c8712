#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CaptureDecision.h"
#include "engine/HostPattern.h"

namespace nimbra {
namespace {

LocalProxyConfiguration configurationWith(std::vector<LocalProxyRule> rules, std::string defaultAction = "full") {
  LocalProxyConfiguration configuration;
  configuration.captureRules = std::move(rules);
  configuration.defaultCaptureAction = std::move(defaultAction);
  return configuration;
}

TEST(CaptureDecision, WithoutRulesEveryHostGetsTheDefaultAction) {
  for (const char* action : {"full", "metadata", "none"}) {
    const auto configuration = configurationWith({}, action);
    EXPECT_EQ(captureActionForHost(configuration, "example.com"), action);
    EXPECT_EQ(captureActionForHost(configuration, "10.0.0.1"), action);
  }
}

TEST(CaptureDecision, TheFirstMatchingRuleDecidesElseTheDefault) {
  const auto configuration = configurationWith(
      {
          {"udp", "all", "*", "full"},               // not a TCP rule: skipped
          {"tcp", "regex", ".*", "full"},            // unknown match: skipped
          {"any", "suffix", "example.com", "metadata"},
          {"TCP", "DOMAIN", "other.org", "full"},    // matched in lower case
          {"any", "cidr", "10.0.0.0/8", "full"},
          {"any", "all", "*", "none"},
      },
      "metadata");
  const struct {
    const char* host;
    const char* action;
  } cases[] = {
      {"Shop.Example.COM", "metadata"}, {"example.com", "metadata"}, {"example.net", "none"},
      {"OTHER.org", "full"},            {"10.1.2.3", "full"},          {"11.0.0.1", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(captureActionForHost(configuration, c.host), c.action) << c.host;

  const auto noFallback = configurationWith({{"any", "domain", "example.com", "none"}}, "metadata");
  EXPECT_EQ(captureActionForHost(noFallback, "example.org"), "metadata");
}

TEST(CaptureDecision, DomainAndSuffixValues) {
  const struct {
    const char* value;
    const char* host;
    bool domain;
    bool suffix;
  } cases[] = {
      {"example.com", "example.com", true, true},
      {"example.com", "shop.example.com", false, true},
      {"example.com", "a.b.example.com", false, true},
      {"example.com", "badexample.com", false, false},
      {"*.example.com", "example.com", true, true},
      {"*.example.com", "shop.example.com", false, true},
      {".example.com", "shop.example.com", false, true},
      {"Example.COM.", "example.com", true, true},
      {"example.com", "example.com.evil", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hostMatchesDomain(c.host, c.value), c.domain) << c.value << " / " << c.host;
    EXPECT_EQ(hostMatchesSuffix(c.host, c.value), c.suffix) << c.value << " / " << c.host;
  }
}

TEST(CaptureDecision, AddressRangesMatchIPv4AndIPv6HostsByPrefix) {
  const struct {
    const char* range;
    const char* host;
    bool matches;
  } cases[] = {
      {"10.0.0.0/8", "10.1.2.3", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"10.16.0.0/12", "10.31.255.255", true},
      {"10.16.0.0/12", "10.32.0.0", false},
      {"192.168.1.7", "192.168.1.7", true},
      {"192.168.1.7", "192.168.1.8", false},
      {"192.168.1.7/40", "192.168.1.8", false},  // clamped to 32
      {"192.168.1.7/abc", "192.168.1.8", false},  // unreadable: 32
      {"192.168.1.7/24/8", "192.168.1.8", false},  // more than one "/": 32
      {"0.0.0.0/0", "203.0.113.9", true},
      {"10.0.0.0/8", "ten.example", false},  // a host name never matches a range
      {"2001:db8::/32", "2001:db8:1::5", true},
      {"2001:db8::/32", "2001:db9::5", false},
      {"2001:DB8::/33", "2001:db8:7fff::1", true},
      {"2001:db8::/33", "2001:db8:8000::1", false},
      {"::1/128", "::1", true},
      {"::1", "0:0:0:0:0:0:0:1", true},
      {"::/0", "fe80::1", true},
      {"::/0", "10.0.0.1", false},  // families differ
      {"10.0.0.0/8", "::ffff:10.0.0.1", true},  // the IPv4 address it maps
      {"::ffff:0:0/96", "10.0.0.1", true},      // a range of mapped addresses holds what they map
      {"10.0.0.0/8", "10.1", true},             // 10.0.0.1 as the resolver reads it
      {"fe80::1%eth0", "FE80::1%ETH0", true},  // not an address: equal text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hostMatchesAddressRange(canonicalHost(c.host), c.range), c.matches) << c.range << " / " << c.host;
  }

  const auto configuration = configurationWith({{"any", "cidr", "fd00::/8", "none"}}, "full");
  EXPECT_EQ(captureActionForHost(configuration, "FD12:3456::1"), "none");
  EXPECT_EQ(captureActionForHost(configuration, "fe80::1"), "full");
}

// Every spelling a client may use for one place, and the one form rules see it in.
TEST(CaptureDecision, HostsAreReadInOneCanonicalForm) {
  const struct {
    const char* host;
    const char* canonical;
  } cases[] = {
      {"Secret.Example.", "secret.example"},
      {"secret.example..", "secret.example."},  // one trailing dot only
      {"127.1", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"0177.0.0.1", "127.0.0.1"},
      {"127.0.0.1.", "127.0.0.1"},
      {"::ffff:127.0.0.1", "127.0.0.1"},
      {"[::FFFF:7F00:1]", "127.0.0.1"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"4294967296", "4294967296"},  // beyond IPv4: a name
      {"0x7g.1", "0x7g.1"},
      {"1.2.3.4.5", "1.2.3.4.5"},
      {"fe80::1%ETH0", "fe80::1%eth0"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalHost(c.host), c.canonical) << c.host;
}

// Traffic the user excluded stays excluded however the client spells the host, and rules keep
// the meaning they were written with.
TEST(CaptureDecision, RulesMeetEverySpellingOfAHost) {
  const auto configuration = configurationWith(
      {
          {"tcp", "cidr", "127.0.0.0/8", "none"},
          {"tcp", "domain", "secret.example", "none"},
          {"tcp", "suffix", "private.example", "metadata"},
          {"tcp", "domain", "10.0.0.9", "metadata"},
      },
      "full");
  const struct {
    const char* host;
    const char* action;
  } cases[] = {
      {"127.0.0.1", "none"},        {"127.1", "none"},           {"2130706433", "none"},
      {"0x7f.1", "none"},           {"::ffff:127.0.0.1", "none"}, {"127.9.9.9.", "none"},
      {"secret.example", "none"},   {"secret.example.", "none"},  {"SECRET.EXAMPLE.", "none"},
      {"a.private.example.", "metadata"}, {"10.0.0.9", "metadata"}, {"0xa.9", "metadata"},
      {"::ffff:a00:9", "metadata"}, {"128.0.0.1", "full"},       {"secret.example.com", "full"},
      {"notsecret.example", "full"},
  };
  for (const auto& c : cases) EXPECT_EQ(captureActionForHost(configuration, c.host), c.action) << c.host;
}

TEST(CaptureDecision, OnlyExactNoneAndMetadataLimitRecording) {
  EXPECT_EQ(effectiveCaptureAction("none"), CaptureAction::none);
  EXPECT_EQ(effectiveCaptureAction("metadata"), CaptureAction::metadata);
  for (const char* text : {"full", "None", "METADATA", "", "anything"}) {
    EXPECT_EQ(effectiveCaptureAction(text), CaptureAction::full) << text;
  }
  EXPECT_EQ(tunnelCaptureType("full", true), CaptureType::transport);
  EXPECT_EQ(tunnelCaptureType("full", false), CaptureType::http);
  EXPECT_EQ(tunnelCaptureType("metadata", true), CaptureType::transportMetadata);
  EXPECT_EQ(tunnelCaptureType("metadata", false), CaptureType::transportMetadata);
}

}  // namespace
}  // namespace nimbra
