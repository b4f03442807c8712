#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "app/view_state/NimbraSection.h"
#include "app/view_state/SessionDetailTab.h"
#include "localization/Localization.h"

namespace nimbra {
namespace {

TEST(ViewState, RawValuesMatchExactlyAndListInOrder) {
  EXPECT_EQ(nimbraSectionFromString("capture"), NimbraSection::capture);
  EXPECT_FALSE(nimbraSectionFromString("Capture"));
  std::vector<std::string_view> raw;
  for (const auto section : kAllNimbraSections) raw.push_back(to_string(section));
  EXPECT_EQ(raw, (std::vector<std::string_view>{"capture", "sessions", "rules", "certificates", "settings"}));
  EXPECT_EQ(titleKey(NimbraSection::certificates), "证书");
  EXPECT_EQ(localizedString(titleKey(NimbraSection::rules), "en"), "Rules");

  EXPECT_EQ(to_string(kAllSessionDetailTabs[2]), "原始");
  EXPECT_EQ(sessionDetailTabFromString("正文"), SessionDetailTab::body);
  EXPECT_FALSE(sessionDetailTabFromString("body"));
}

TEST(ViewState, SectionTitleFollowsTheInterfaceLanguage) {
  setInterfaceLanguage("ja");
  EXPECT_EQ(title(NimbraSection::sessions), localizedString("会话", "ja"));
  setInterfaceLanguage("zh-Hans");
  EXPECT_EQ(title(NimbraSection::sessions), "会话");
}

}  // namespace
}  // namespace nimbra
