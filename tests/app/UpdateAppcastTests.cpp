#include <gtest/gtest.h>

#include <string>

#include "app/updater/Appcast.h"
#include "app/updater/UpdateSelection.h"
#include "app/updater/UpdateVersion.h"
#include "platform/Base64.h"

namespace nimbra {
namespace {

const std::string kSignature = base64Encode(std::string(64, 'S'));

std::string itemXml(const std::string& version, const std::string& url = "https://updates.example/a.bin",
                    const std::string& length = "100", const std::string& signature = kSignature) {
  return "<item><title>Nimbra Zorve " + version + "</title><enclosure url=\"" + url + "\" length=\"" + length +
         "\" type=\"application/octet-stream\" nimbra:version=\"" + version + "\" nimbra:edSignature=\"" + signature +
         "\"/></item>";
}

QByteArray feed(const std::string& items) {
  return QByteArray::fromStdString("<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\" xmlns:nimbra=\"" +
                                   std::string(kAppcastNamespace) + "\"><channel><title>Updates</title>" + items +
                                   "</channel></rss>");
}

TEST(UpdateAppcast, ReadsItemsWithTheirEnclosureAttributesInOurNamespace) {
  const auto items = parseAppcast(feed(
      "<item><title> Zorve 0.3 </title><description><![CDATA[<b>notes</b>]]></description>"
      "<enclosure url=\"https://u.example/z.bin\" length=\"42\" nimbra:version=\"0.3.1\" nimbra:shortVersionString=\"0.3\""
      " nimbra:edSignature=\"c2ln\" other:version=\"9\" xmlns:other=\"urn:other\"/>"
      "<enclosure url=\"https://u.example/second.bin\"/></item>"
      "<item><title>no enclosure</title></item>"));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  const AppcastItem& first = items->front();
  EXPECT_EQ(first.title, "Zorve 0.3");
  EXPECT_TRUE(first.hasEnclosure);
  EXPECT_EQ(first.url, "https://u.example/z.bin");  // the first enclosure names the archive
  EXPECT_EQ(first.length, "42");
  EXPECT_EQ(first.version, "0.3.1");  // not the attribute of another namespace
  EXPECT_EQ(first.displayVersion, "0.3");
  EXPECT_EQ(first.signature, "c2ln");
  EXPECT_FALSE(items->back().hasEnclosure);
}

TEST(UpdateAppcast, RefusesDocumentsThatAreNotPlainFeeds) {
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
      "<rss version=\"2.0\"><channel><item><title>&b;</title></item></channel></rss>";
  std::string manyItems;
  for (std::size_t i = 0; i <= kMaximumAppcastItems; ++i) manyItems += "<item/>";
  const struct {
    const char* why;
    QByteArray document;
  } cases[] = {
      {"document type with entities", QByteArray::fromStdString(laughs)},
      {"undeclared entity", QByteArray("<rss><channel><item><title>&x;</title></item></channel></rss>")},
      {"external entity", QByteArray("<!DOCTYPE rss SYSTEM \"file:///etc/passwd\"><rss/>")},
      {"another root", QByteArray("<feed><channel/></feed>")},
      {"namespaced root", QByteArray("<x:rss xmlns:x=\"urn:x\"/>")},
      {"not closed", QByteArray("<rss><channel><item>")},
      {"two roots", QByteArray("<rss/><rss/>")},
      {"empty", QByteArray()},
      {"too many items", feed(manyItems)},
      {"too large", QByteArray("<rss>") + QByteArray(kMaximumAppcastBytes, ' ') + QByteArray("</rss>")},
  };
  for (const auto& c : cases) EXPECT_FALSE(parseAppcast(c.document)) << c.why;
  EXPECT_TRUE(parseAppcast(QByteArray("<rss version=\"2.0\"/>")));
}

TEST(UpdateVersion, ComparesDottedNumbersAndRefusesEverythingElse) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } comparisons[] = {{"1.2", "1.2.0", 0}, {"0.10", "0.9", 1}, {"2", "10", -1}, {"1.0.1", "1.0", 1}, {"007", "7", 0}};
  for (const auto& c : comparisons) {
    const auto a = parseUpdateVersion(c.a), b = parseUpdateVersion(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compareUpdateVersions(*a, *b), c.order) << c.a << " vs " << c.b;
  }
  for (const char* bad : {"", ".", "1.", ".1", "1..2", "1.2b", "v1", "-1", " 1", "1234567890", "1.2.3.4.5.6.7.8.9", "１"})
    EXPECT_FALSE(parseUpdateVersion(bad)) << "'" << bad << "'";
}

TEST(UpdateSelection, OffersTheNewestUsableVersionOnlyWhenNewerThanTheRunningOne) {
  const auto items = parseAppcast(feed(itemXml("0.2.0") + itemXml("0.4.0", "https://u.example/04.bin", "77") +
                                       itemXml("0.3.9") + itemXml("9.x") + "<item><title>no enclosure 99</title></item>"));
  ASSERT_TRUE(items);
  const auto selection = selectUpdate(*items, "0.1.0");
  const auto* selected = std::get_if<SelectedUpdate>(&selection);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->offer.version, "0.4.0");
  EXPECT_EQ(selected->offer.displayVersion, "0.4.0");  // no short version: the build version
  EXPECT_EQ(selected->offer.currentVersion, "0.1.0");
  EXPECT_EQ(selected->archive, QUrl("https://u.example/04.bin"));
  EXPECT_EQ(selected->bytes, 77);
  EXPECT_EQ(selected->signature[0], 'S');

  EXPECT_TRUE(std::holds_alternative<NoNewerVersion>(selectUpdate(*items, "0.4")));
  EXPECT_TRUE(std::holds_alternative<NoNewerVersion>(selectUpdate(*items, "1.0.0")));
  EXPECT_TRUE(std::holds_alternative<NoNewerVersion>(selectUpdate(*items, "unknown")));
}

TEST(UpdateSelection, ReportsANewestVersionThatCannotBeFetchedSafely) {
  const std::string tooLarge = std::to_string(kMaximumArchiveBytes + 1);
  const struct {
    const char* why;
    std::string item;
  } cases[] = {
      {"plain http link", itemXml("0.5", "http://u.example/a.bin")},
      {"upper-case scheme", itemXml("0.5", "HTTPS://u.example/a.bin")},
      {"credentials in the link", itemXml("0.5", "https://me:pw@u.example/a.bin")},
      {"no host", itemXml("0.5", "https:///a.bin")},
      {"no length", itemXml("0.5", "https://u.example/a.bin", "")},
      {"negative length", itemXml("0.5", "https://u.example/a.bin", "-1")},
      {"zero length", itemXml("0.5", "https://u.example/a.bin", "0")},
      {"length over the limit", itemXml("0.5", "https://u.example/a.bin", tooLarge)},
      {"no signature", itemXml("0.5", "https://u.example/a.bin", "10", "")},
      {"short signature", itemXml("0.5", "https://u.example/a.bin", "10", base64Encode(std::string(63, 'S')))},
      {"signature with a line break", itemXml("0.5", "https://u.example/a.bin", "10", kSignature.substr(0, 40) + "&#10;" + kSignature.substr(40))},
  };
  for (const auto& c : cases) {
    const auto items = parseAppcast(feed(itemXml("0.2") + c.item));
    ASSERT_TRUE(items) << c.why;
    const auto selection = selectUpdate(*items, "0.1");
    const auto* unusable = std::get_if<UnusableUpdate>(&selection);
    ASSERT_TRUE(unusable) << c.why;
    EXPECT_FALSE(unusable->message.isEmpty());
  }
}

}  // namespace
}  // namespace nimbra
