#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "records/http/PropertyListReader.h"
#include "records/http/PropertyListText.h"
#include "tests/records/http/HTTPTestMessages.h"

namespace nimbra {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using testing::bytesOf;
using Bytes = std::vector<std::uint8_t>;

// A binary list of the given objects (marker and body each), object 0 on top, one-byte references
// and two-byte offsets.
Bytes binaryList(const std::vector<std::string>& objects) {
  Bytes out = bytesOf("bplist00");
  std::vector<std::size_t> offsets;
  for (const auto& object : objects) {
    offsets.push_back(out.size());
    out.insert(out.end(), object.begin(), object.end());
  }
  const std::size_t table = out.size();
  for (const auto offset : offsets) {
    out.push_back(static_cast<std::uint8_t>(offset >> 8));
    out.push_back(static_cast<std::uint8_t>(offset));
  }
  const auto bigEndian = [&out](std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 2, 1});
  bigEndian(objects.size());
  bigEndian(0);
  bigEndian(table);
  return out;
}

std::string utf16(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    out.push_back(static_cast<char>(unit >> 8));
    out.push_back(static_cast<char>(unit & 0xFF));
  }
  return out;
}

std::string xmlList(const std::string& value) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">" +
         value + "</plist>\n";
}

// The parsed view's text of a list, or "refused".
std::string shown(const Bytes& bytes) {
  const auto text = propertyListText(bytes, false);
  return text ? text->substr(text->find("\n\n") + 2) : "refused";
}

TEST(PropertyListReader, ABinaryDictionaryKeyHoldingANulCharacterIsReadAsWritten) {
  // A UTF-16 key with U+0000 in it once brought the whole process down inside the list library.
  const auto list = binaryList({"\xD1\x01\x02"s, "\x63"s + utf16(u"a\0b"sv), "\x51v"s});
  const auto value = readPropertyList(list);
  ASSERT_TRUE(value);
  ASSERT_EQ(value->keys.size(), 1u);
  EXPECT_EQ(value->keys[0], "a\0b"s);
  EXPECT_EQ(shown(list), "{\n  \"a\\u0000b\": \"v\"\n}");
}

TEST(PropertyListReader, BinaryListsReadEveryKindOfValue) {
  const auto list = binaryList({
      "\xAB\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B"s,  // an array of the eleven objects below
      "\x10\x7F"s,                                          // 1-byte integer
      "\x13\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE"s,              // 8-byte integer: -2
      "\x22\x3F\xC0\x00\x00"s,                              // float 1.5
      "\x23\x40\x09\x21\xFB\x54\x44\x2D\x18"s,              // double pi
      "\x33\x41\xC5\xF1\x1A\x84\x00\x00\x00"s,              // date 2024-05-01T08:30:00Z
      "\x43\x01\x02\x03"s,                                  // data
      "\x09"s,                                              // true
      "\x80\x05"s,                                          // UID 5
      "\x65"s + utf16(u"中\U0001F600e\u00E9"),               // UTF-16 with a surrogate pair
      "\xC1\x07"s,                                          // a set holding true
      "\xD0"s,                                              // an empty dictionary
  });
  EXPECT_EQ(shown(list),
            "[\n  127,\n  -2,\n  1.5,\n  3.141592653589793,\n  \"2024-05-01T08:30:00Z\",\n  {\n    \"$bytes\": 3,\n"
            "    \"$data\": \"AQID\"\n  },\n  true,\n  \"UID(5)\",\n  \"中\U0001F600eé\",\n  [\n    true\n  ],\n  {}\n]");
}

TEST(PropertyListReader, IntegersShowTheValueAsWrittenOverTheWhole64BitRangeOrAreRefused) {
  struct Case {
    const char* what;
    Bytes list;
    std::string expected;
  };
  const auto binaryInteger = [](const std::string& object) { return binaryList({object}); };
  const auto xmlInteger = [](const std::string& text) { return bytesOf(xmlList("<integer>" + text + "</integer>")); };
  const Case cases[] = {
      {"binary 2^64-1 in 16 bytes", binaryInteger("\x14"s + std::string(8, '\0') + std::string(8, '\xFF')),
       "18446744073709551615"},
      {"binary 2^63 in 16 bytes", binaryInteger("\x14"s + std::string(8, '\0') + "\x80" + std::string(7, '\0')),
       "9223372036854775808"},
      {"binary -1 in 16 bytes", binaryInteger("\x14"s + std::string(16, '\xFF')), "-1"},
      {"binary 2^64 in 16 bytes", binaryInteger("\x14"s + std::string(7, '\0') + "\x01" + std::string(8, '\0')),
       "refused"},
      {"binary -2^63 in 8 bytes", binaryInteger("\x13\x80"s + std::string(7, '\0')), "-9223372036854775808"},
      {"binary 4 bytes are unsigned", binaryInteger("\x12\xFF\xFF\xFF\xFF"s), "4294967295"},
      {"binary 32 bytes", binaryInteger("\x15"s + std::string(32, '\0')), "refused"},
      {"XML 2^64-1", xmlInteger("18446744073709551615"), "18446744073709551615"},
      {"XML 2^63", xmlInteger(" 9223372036854775808\n"), "9223372036854775808"},
      {"XML 2^64", xmlInteger("18446744073709551616"), "refused"},
      {"XML -2^63", xmlInteger("-9223372036854775808"), "-9223372036854775808"},
      {"XML -2^63-1", xmlInteger("-9223372036854775809"), "refused"},
      {"XML hexadecimal", xmlInteger("0xFF"), "255"},
      {"XML plus sign", xmlInteger("+7"), "7"},
      {"XML two signs", xmlInteger("--7"), "refused"},
      {"XML fraction", xmlInteger("1.5"), "refused"},
      {"XML empty", xmlInteger(""), "refused"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.list), c.expected) << c.what;
}

TEST(PropertyListReader, UnsoundBinaryListsAreNotPropertyLists) {
  struct Case {
    const char* what;
    std::vector<std::string> objects;
  };
  const Case cases[] = {
      {"a dictionary key that is no string", {"\xD1\x01\x02"s, "\x10\x01"s, "\x51v"s}},
      {"a lone trailing surrogate", {"\x61"s + utf16(u"\xDC00")}},
      {"a lead surrogate without its trail", {"\x62"s + utf16(u"\xD800" u"a")}},
      {"an ASCII string with a byte above 0x7F", {"\x52" "a\xE9"s}},
      {"null", {"\x00"s}},
      {"fill", {"\x0F"s}},
      {"a real of two bytes", {"\x21\x00\x00"s}},
      {"a date of four bytes", {"\x32\x00\x00\x00\x00"s}},
      {"an ordered set", {"\xB0"s}},
      {"an undefined kind", {"\x70"s}},
      {"a string running into the offset table", {"\x5F\x10\x40" "abc"s}},
      {"an extended count that is not an integer", {"\x5F\x20\x01" "a"s}},
      {"a reference past the object table", {"\xA1\x05"s}},
      {"a dictionary holding itself", {"\xD1\x01\x00"s, "\x51k"s}},
      {"a UID of nine bytes", {"\x88"s + std::string(9, '\x01')}},
  };
  for (const auto& c : cases) EXPECT_FALSE(readPropertyList(binaryList(c.objects))) << c.what;
  // A wrong version and a trailer that names offsets wider than eight bytes.
  auto wrongVersion = binaryList({"\x09"s});
  wrongVersion[7] = '1';
  EXPECT_FALSE(readPropertyList(wrongVersion));
  auto wideOffsets = binaryList({"\x09"s});
  wideOffsets[wideOffsets.size() - 26] = 9;
  EXPECT_FALSE(readPropertyList(wideOffsets));
}

TEST(PropertyListReader, XmlListsReadEveryKindOfValueAndRefuseWhatTheFormatDoesNotAllow) {
  EXPECT_EQ(shown(bytesOf(xmlList("<dict><key>b</key><array><true/><false/><real>-0.25</real><date>2024-05-01T08:30:00Z"
                                  "</date><data>AQ\n ID</data><string>x &amp; &lt;y&gt; &#x4E2D;</string><string/>"
                                  "<dict/></array><key>a</key><integer>-3</integer></dict>"))),
            "{\n  \"a\": -3,\n  \"b\": [\n    true,\n    false,\n    -0.25,\n    \"2024-05-01T08:30:00Z\",\n    {\n"
            "      \"$bytes\": 3,\n      \"$data\": \"AQID\"\n    },\n    \"x & <y> 中\",\n    \"\",\n    {}\n  ]\n}");
  struct Case {
    const char* what;
    std::string xml;
  };
  const Case cases[] = {
      {"an entity declaration",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\">]><plist><string>&a;</string></plist>"},
      {"a key without its value", xmlList("<dict><key>a</key></dict>")},
      {"a value without its key", xmlList("<dict><string>a</string></dict>")},
      {"text between elements", xmlList("<array>loose<true/></array>")},
      {"an element the format does not have", xmlList("<array><null/></array>")},
      {"an element inside a string", xmlList("<string>a<b/></string>")},
      {"two values", xmlList("<true/><false/>")},
      {"no value", xmlList("")},
      {"a plist inside a plist", xmlList("<array><plist><true/></plist></array>")},
      {"text inside true", xmlList("<true>yes</true>")},
      {"a real that is no number", xmlList("<real>1.5x</real>")},
      {"a date in another form", xmlList("<date>2024-05-01 08:30:00</date>")},
      {"data that is no Base64", xmlList("<data>A*==</data>")},
      {"a NUL character", xmlList("<string>a"s + '\0' + "b</string>")},
      {"a character reference to NUL", xmlList("<string>a&#0;b</string>")},
      {"a tag left open", "<plist><array><true/></plist>"},
  };
  for (const auto& c : cases) EXPECT_FALSE(readPropertyList(bytesOf(c.xml))) << c.what;
}

}  // namespace
}  // namespace nimbra

namespace nimbra {

TEST(PropertyListDates, OnlyTimesWithACalendarDateAreWrittenAsDates) {
  EXPECT_EQ(internetDateTimeText(1714552200.0), "2024-05-01T08:30:00Z");
  EXPECT_EQ(internetDateTimeText(253402300799.0), "9999-12-31T23:59:59Z");
  // A binary list may hold any real as a date: these are shown as numbers, never as a made-up day.
  for (const double seconds : {253402300800.0, 5.57235e141, -1e300, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(seconds);
    EXPECT_FALSE(hasCalendarDate(seconds));
    EXPECT_EQ(internetDateTimeText(seconds).find('T'), std::string::npos);
  }
}

}  // namespace nimbra
