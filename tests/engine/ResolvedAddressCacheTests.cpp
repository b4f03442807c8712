#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "engine/ResolvedAddressCache.h"

namespace nimbra {
namespace {

using namespace std::chrono_literals;
using Clock = ResolvedAddressCache::Clock;

DirectTCP::ResolvedAddresses addressesOf(std::initializer_list<const char*> texts, std::uint16_t port) {
  DirectTCP::ResolvedAddresses addresses;
  for (const char* text : texts) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    inet_pton(AF_INET, text, &v4.sin_addr);
    DirectTCP::ResolvedAddress& address = addresses.emplace_back();
    std::memcpy(&address.address, &v4, sizeof v4);
    address.length = sizeof v4;
    address.family = AF_INET;
  }
  return addresses;
}

std::string firstAddressText(const DirectTCP::ResolvedAddresses& addresses) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&addresses.front().address)->sin_addr, text, sizeof text);
  return text;
}

TEST(ResolvedAddressCache, AnswersOnlyTheSameHostAndPortWhileFresh) {
  ResolvedAddressCache cache;
  const auto t0 = Clock::time_point{} + 1h;
  cache.store("origin.test", 443, addressesOf({"127.0.0.2", "127.0.0.3"}, 443), t0);

  const auto found = cache.find("origin.test", 443, t0 + ResolvedAddressCache::kLifetime - 1s);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(firstAddressText(*found), "127.0.0.2") << "the resolver's order is kept";
  EXPECT_FALSE(cache.find("origin.test", 8443, t0)) << "another port";
  EXPECT_FALSE(cache.find("other.test", 443, t0)) << "another host";
  EXPECT_FALSE(cache.find("origin.test", 443, t0 + ResolvedAddressCache::kLifetime)) << "expired";
  EXPECT_EQ(cache.size(), 0u) << "an expired answer is dropped when met";

  cache.store("origin.test", 443, {}, t0);
  EXPECT_FALSE(cache.find("origin.test", 443, t0)) << "a failed resolution is never kept";
  cache.store("origin.test", 443, addressesOf({"127.0.0.2"}, 443), t0);
  cache.forget("origin.test", 443);
  EXPECT_FALSE(cache.find("origin.test", 443, t0));
}

TEST(ResolvedAddressCache, StaysBoundedDroppingTheAnswerClosestToExpiring) {
  ResolvedAddressCache cache;
  const auto t0 = Clock::time_point{} + 1h;
  for (std::size_t i = 0; i < ResolvedAddressCache::kCapacity; ++i) {
    cache.store("host" + std::to_string(i) + ".test", 443, addressesOf({"127.0.0.2"}, 443), t0 + std::chrono::milliseconds(i));
  }
  // Refreshing an answer already kept makes no room.
  cache.store("host5.test", 443, addressesOf({"127.0.0.9"}, 443), t0 + 1s);
  EXPECT_EQ(cache.size(), ResolvedAddressCache::kCapacity);
  EXPECT_TRUE(cache.find("host0.test", 443, t0 + 1s));

  cache.store("new.test", 443, addressesOf({"127.0.0.4"}, 443), t0 + 2s);
  EXPECT_EQ(cache.size(), ResolvedAddressCache::kCapacity);
  EXPECT_FALSE(cache.find("host0.test", 443, t0 + 2s)) << "the oldest answer went";
  EXPECT_TRUE(cache.find("new.test", 443, t0 + 2s));
  const auto refreshed = cache.find("host5.test", 443, t0 + 2s);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(firstAddressText(*refreshed), "127.0.0.9");

  // When full, every expired answer goes at once, and only those: here all but the two kept later.
  cache.store("later.test", 443, addressesOf({"127.0.0.5"}, 443), t0 + ResolvedAddressCache::kLifetime + 500ms);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_TRUE(cache.find("host5.test", 443, t0 + ResolvedAddressCache::kLifetime + 500ms));
}

}  // namespace
}  // namespace nimbra
