#include <gtest/gtest.h>

#include <QAccessible>

#include "localization/Localization.h"
#include "tests/support/ui/AccessibilityEventRecorder.h"
#include "ui/dashboard/CaptureFileCard.h"
#include "ui/dashboard/CaptureFileSize.h"

namespace nimbra {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

TEST(CaptureFileUsage, SizeAndLimitShareOneUnitSoAFullFileReadsFull) {
  setInterfaceLanguage("en");
  const struct {
    const char* why;
    std::uint64_t bytes;
    std::int64_t limitMB;
    double fill;
    int percent;
    const char* text;
  } cases[] = {
      {"an empty file", 0, 50, 0.0, 0, "0 KB / 50 MB"},
      {"half of 50 MB", 26'214'400, 50, 0.5, 50, "25 MB / 50 MB"},
      {"exactly at the limit", 50 * MiB, 50, 1.0, 100, "50 MB / 50 MB"},
      {"above the limit: the bar stays full, the text tells the real size", 60 * MiB, 50, 1.0, 100, "60 MB / 50 MB"},
      {"a limit of 0 counts as one byte", 1, 0, 1.0, 100, "1 byte / 0 MB"},
      {"below a kilobyte", 512, 50, 512.0 / (50 * MiB), 0, "512 bytes / 50 MB"},
      {"kilobytes of 1,024 bytes, whole", 1536, 50, 1536.0 / (50 * MiB), 0, "2 KB / 50 MB"},
      {"just under a megabyte rounds up to it", MiB - 1, 1, (MiB - 1.0) / MiB, 99, "1 MB / 1 MB"},
      {"one decimal of megabytes", MiB + MiB / 4, 4096, (1.25 * MiB) / (4096.0 * MiB), 0, "1.3 MB / 4096 MB"},
      {"gigabytes stay in megabytes", 4096 * MiB, 4096, 1.0, 100, "4096 MB / 4096 MB"},
      // A floating-point quotient makes these 28, 56 and 57.
      {"29 of 100 MB is 29 %", 29 * MiB, 100, 0.29, 29, "29 MB / 100 MB"},
      {"57 of 100 MB is 57 %", 57 * MiB, 100, 0.57, 57, "57 MB / 100 MB"},
      {"58 of 100 MB is 58 %", 58 * MiB, 100, 0.58, 58, "58 MB / 100 MB"},
      {"a stored limit far beyond any file", 5 * MiB, INT64_MAX, 5.0 * MiB / (INT64_MAX * double(MiB)), 0,
       "5 MB / 9223372036854775807 MB"},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(captureFileFill(c.bytes, c.limitMB), c.fill) << c.why;
    EXPECT_EQ(captureFilePercent(c.bytes, c.limitMB), c.percent) << c.why;
    EXPECT_EQ(captureFileUsageText(c.bytes, c.limitMB), QString::fromUtf8(c.text)) << c.why;
  }
  setInterfaceLanguage("zh-Hans");
  EXPECT_EQ(captureFileUsageText(512, 50), "512 字节 / 50 MB");
}

TEST(CaptureFileCard, ShowsTheUsageAndOffersTheExport) {
  setInterfaceLanguage("zh-Hans");
  CaptureFileCard card(nullptr);
  card.setUsage(26'214'400, 50);
  EXPECT_EQ(card.title(), "会话写入");
  EXPECT_DOUBLE_EQ(card.fill(), 0.5);
  EXPECT_EQ(card.usageText(), "25 MB / 50 MB");
  EXPECT_EQ(card.exportButton()->toolTip(), "导出 JSONL");
  EXPECT_EQ(card.exportButton()->accessibleName(), "导出 JSONL");
  EXPECT_EQ(card.exportButton()->size(), QSize(28, 28));
  QWidget* bar = nullptr;
  for (auto* child : card.findChildren<QWidget*>())
    if (child->accessibleName() == "JSONL") bar = child;
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->accessibleDescription(), "50%");
  card.setUsage(29 * MiB, 100);
  EXPECT_EQ(bar->accessibleDescription(), "29%");
  setInterfaceLanguage("en");
  card.refreshTexts();
  EXPECT_EQ(card.title(), "Session Recording");
  EXPECT_EQ(card.exportButton()->toolTip(), "Export JSONL");
  setInterfaceLanguage("zh-Hans");
}

// A screen reader reads a progress bar through its value: the bar answers the share it shows,
// in percent of 0 to 100 as its description says, and reports each new share once.
TEST(CaptureFileCard, TheBarAnswersItsShareAsAValue) {
  setInterfaceLanguage("zh-Hans");
  CaptureFileCard card(nullptr);
  card.resize(CaptureFileCard::kWidth, CaptureFileCard::kHeight);
  card.show();
  QWidget* bar = nullptr;
  for (auto* child : card.findChildren<QWidget*>())
    if (child->accessibleName() == "JSONL") bar = child;
  ASSERT_NE(bar, nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
  ASSERT_EQ(accessible->role(), QAccessible::ProgressBar);
  QAccessibleValueInterface* value = accessible->valueInterface();
  ASSERT_NE(value, nullptr) << "a progress bar without a value reads as whatever the bus makes of nothing";
  test::AccessibilityEventRecorder recorder;
  const struct {
    std::uint64_t bytes;
    std::int64_t limitMB;
    double percent;
  } cases[] = {{0, 50, 0}, {512 * 1024, 50, 1}, {26'214'400, 50, 50}, {29 * MiB, 100, 29}, {80 * MiB, 50, 100}};
  for (const auto& c : cases) {
    card.setUsage(c.bytes, c.limitMB);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 0) << c.bytes;
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 100) << c.bytes;
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), c.percent) << c.bytes;
    EXPECT_EQ(bar->accessibleDescription(), QString::number(c.percent) + "%") << c.bytes;
  }
  card.setUsage(80 * MiB, 50);  // the same share again
  QList<double> reported;
  for (const auto& event : recorder.eventsOf(QAccessible::ValueChanged, bar)) reported << event.value.toDouble();
  EXPECT_EQ(reported, (QList<double>{1, 50, 29, 100})) << "each new share once, none repeated";
}

}  // namespace
}  // namespace nimbra
