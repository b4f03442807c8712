#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "localization/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace nimbra {
namespace {

class LocalizationTest : public ::testing::Test {
 protected:
  void SetUp() override { UserDefaults::standard().remove(kInterfaceLanguageDefaultsKey); }
  void TearDown() override { UserDefaults::standard().remove(kInterfaceLanguageDefaultsKey); }

  int countChanges(const std::function<void()>& action) {
    int changes = 0;
    auto registration = NotificationCenter::defaultCenter().addObserver(
        std::string(kInterfaceLanguageDidChangeNotification), [&] { ++changes; });
    action();
    return changes;
  }
};

TEST_F(LocalizationTest, NothingStoredMeansSimplifiedChineseAndMissingKeysShowAsThemselves) {
  EXPECT_EQ(currentInterfaceLanguageCode(), "zh-Hans");
  EXPECT_EQ(localized("抓包"), "抓包");
  EXPECT_EQ(localized("这个键不在任何表里"), "这个键不在任何表里");
}

TEST_F(LocalizationTest, LooksUpTheTableOfTheStoredLanguage) {
  const struct {
    const char* stored;
    const char* code;
    const char* capture;
  } cases[] = {
      {"en", "en", "Capture"},      {"ja", "ja", "キャプチャ"}, {"ko", "ko", "캡처"},
      {"EN", "zh-Hans", "抓包"},    {"fr", "zh-Hans", "抓包"},  {"zh-hans", "zh-Hans", "抓包"},
      {"", "zh-Hans", "抓包"},
  };
  for (const auto& c : cases) {
    UserDefaults::standard().set(kInterfaceLanguageDefaultsKey, std::string(c.stored));
    EXPECT_EQ(currentInterfaceLanguageCode(), c.code) << c.stored;
    EXPECT_EQ(localized("抓包"), c.capture) << c.stored;
  }
  EXPECT_EQ(localizedString("抓包", "ja"), "キャプチャ");
  EXPECT_EQ(localizedString("没有翻译的键", "ja"), "没有翻译的键");
  EXPECT_EQ(localizedString("抓包", "xx"), "抓包");
}

TEST_F(LocalizationTest, ALanguageStoredWithAnotherTypeCountsAsNothingStored) {
  UserDefaults::standard().set(kInterfaceLanguageDefaultsKey, std::int64_t{1});
  EXPECT_EQ(currentInterfaceLanguageCode(), "zh-Hans");
}

TEST_F(LocalizationTest, SettingTheLanguageAnnouncesOnlyRealChanges) {
  EXPECT_EQ(countChanges([] { setInterfaceLanguage("zh-Hans"); }), 0);
  EXPECT_FALSE(UserDefaults::standard().contains(kInterfaceLanguageDefaultsKey));

  EXPECT_EQ(countChanges([] { setInterfaceLanguage("ja"); }), 1);
  EXPECT_EQ(currentInterfaceLanguageCode(), "ja");
  EXPECT_EQ(countChanges([] { setInterfaceLanguage("ja"); }), 0);

  // An unlisted code is stored as Simplified Chinese, and is a change only away from another language.
  EXPECT_EQ(countChanges([] { setInterfaceLanguage("fr"); }), 1);
  EXPECT_EQ(UserDefaults::standard().stringValue(kInterfaceLanguageDefaultsKey), "zh-Hans");
  EXPECT_EQ(countChanges([] { setInterfaceLanguage("fr"); }), 0);
}

TEST_F(LocalizationTest, TextsBuiltAfterAChangeUseTheNewLanguage) {
  setInterfaceLanguage("en");
  const std::string before = localized("设置");
  setInterfaceLanguage("ko");
  EXPECT_EQ(before, "Settings");
  EXPECT_EQ(localized("设置"), "설정");
}

TEST_F(LocalizationTest, FormatsAfterLookingUp) {
  setInterfaceLanguage("en");
  EXPECT_EQ(localizedFormat("%@ · %@", "抓包", 3), "抓包 · 3");
}

TEST(LocalizationConcurrency, FirstLookupsFromManyThreadsAgree) {
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 200; ++n)
        if (localizedString("证书", "en") != "Certificates" || localizedString("证书", "ko") != "인증서") ++wrong;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace nimbra
