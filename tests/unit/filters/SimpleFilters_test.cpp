#include "filters/SimpleFilters.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/filters/FilterTestUtil.h"

namespace {

struct TTextCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(Ascii85Decode, DecodesGroupsAndEndCases) {
  const TTextCase cases[] = {
      {"classic example", "9jqo^BlbD-BleB1DJ+*+F(f,q~>", "Man is distinguished"},
      {"white space anywhere is skipped", " 9jqo^ Blb\r\nD-BleB1DJ+*\t+F(f,q ~ > \n",
       "Man is distinguished"},
      {"final group of 4 digits gives 3 bytes", "@:E^~>", "abc"},
      {"final group of 3 digits gives 2 bytes", "@:B~>", "ab"},
      {"final group of 2 digits gives 1 byte", "@/~>", "a"},
      {"final single digit is ignored", "F*2M7/~>", "sure"},
      {"z gives four zero bytes", "9jqo^z9jqo^~>", std::string("Man \0\0\0\0Man ", 12)},
      {"largest group value", "s8W-!~>", "\xff\xff\xff\xff"},
      {"a group above 2^32 - 1 gives four zero bytes", "s8W-\"uuuuu~>", std::string(8, '\0')},
      {"only the end marker", "~>", ""},
      {"no end marker: nothing", "9jqo^BlbD-BleB1DJ+*+F(f,q", ""},
      {"a half end marker: nothing", "9jqo^~", ""},
      {"text after the end marker: nothing", "9jqo^~>9jqo^", ""},
      {"empty text: nothing", "", ""},
  };
  for (const TTextCase& test : cases) {
    EXPECT_EQ(Ascii85Decode(Span(test.input)), test.expected) << test.name;
  }
}

TEST(Ascii85Decode, StopsAtTheOutputLimit) {
  // Each "z" is four bytes: a hundred thousand of them would be 400000 bytes.
  const std::string zeros = std::string(100000, 'z') + "~>";
  EXPECT_EQ(Ascii85Decode(Span(zeros), 10), std::string(10, '\0'));
  EXPECT_EQ(Ascii85Decode(Span(zeros)).size(), 400000u);
}

TEST(DecodeHexString, DecodesBracketedHexadecimalText) {
  const TTextCase cases[] = {
      {"upper case", "<48656C6C6F>", "Hello"},
      {"lower case and white space", "< 48 65\n6c 6c\t6f >", "Hello"},
      {"odd digit count: a 0 is appended", "<414>", "A@"},
      {"a pair holding G to Z gives 0", "<41G14Z42>", std::string("A\0\0B", 4)},
      {"other characters are skipped", "<4!1-4.2>", "AB"},
      {"an inner > is skipped", "<41>42>", "AB"},
      {"empty string", "<>", ""},
      {"no closing bracket: nothing", "<4142", ""},
      {"no opening bracket: nothing", "4142>", ""},
      {"lone bracket: nothing", "<", ""},
  };
  for (const TTextCase& test : cases) {
    EXPECT_EQ(DecodeHexString(Span(test.input)), test.expected) << test.name;
  }
}

TEST(AsciiHexDecode, DecodesStreamDataWithOrWithoutEndMarker) {
  EXPECT_EQ(AsciiHexDecode(Span(std::string("48 65 6C\r\n6c 6F>"))), "Hello");
  EXPECT_EQ(AsciiHexDecode(Span(std::string("48656c6c6f"))), "Hello");
  EXPECT_EQ(AsciiHexDecode(Span(std::string("7>"))), "p");
}

TEST(RunLengthDecode, CopiesAndRepeatsRuns) {
  const TTextCase cases[] = {
      {"literal and repeat runs", FromHex("02 616263 fe 5a 00 21"), "abcZZZ!"},
      {"128 ends the data", FromHex("01 6162 80 01 6364"), "ab"},
      {"longest repeat (257 - 129)", FromHex("81 71"), std::string(128, 'q')},
      {"longest literal (127 + 1)", FromHex("7f") + std::string(128, 'L'), std::string(128, 'L')},
      {"literal run cut by the end of the data", FromHex("05 616263"), "abc"},
      {"repeat run without its byte", FromHex("01 6162 fd"), "ab"},
      {"empty data", "", ""},
  };
  for (const TTextCase& test : cases) {
    EXPECT_EQ(RunLengthDecode(Span(test.input)), test.expected) << test.name;
  }
}

TEST(RunLengthDecode, StopsAtTheOutputLimit) {
  std::string runs;
  for (int i = 0; i < 1000; ++i) {
    runs += FromHex("81 72");  // 128 "r" each
  }
  EXPECT_EQ(RunLengthDecode(Span(runs), 300), std::string(300, 'r'));
  EXPECT_EQ(RunLengthDecode(Span(runs)).size(), 128000u);
}

}  // namespace
