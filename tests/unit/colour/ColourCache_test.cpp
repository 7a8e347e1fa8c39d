// The bounded cache of device colours: keys kept apart byte for byte, the first colour of a key
// kept, the bound, and stores that reuse the place a lookup found.
#include "colour/ColourCache.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

TEST(ColourCache, KeysDifferingInAnyByteOrInLengthStayApart) {
  const ByteString keys[] = {
      ""s,
      "\0"s,
      "\0\0"s,
      "a"s,
      "ab"s,
      "ab\0"s,
      "ba"s,
      "\x01\x02\x03"s,
      "\x01\x02\x04"s,  // differs in the last component only
      "\x02\x02\x03"s,
      "0123456789abcdef"s,   // 16 bytes
      "0123456789abcdeF"s,   // 16 bytes, last differs
      "0123456789abcdef0"s,  // 17 bytes
      "0123456789abcdef1"s,
      "x0123456789abcdef0123456789abcdef"s,
      "y0123456789abcdef0123456789abcdef"s,
  };
  TColourCache cache(1000);
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_FALSE(cache.Find(keys[i]).has_value()) << i;
    cache.Insert(keys[i], static_cast<uint32_t>(100 + i));
  }
  EXPECT_EQ(cache.Size(), std::size(keys));
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(cache.Find(keys[i]), 100 + i) << i;
  }
  // A key stored again keeps its first colour.
  cache.Insert("ab"s, 7);
  cache.Insert("0123456789abcdef1"s, 7);
  EXPECT_EQ(cache.Find("ab"s), 104u);
  EXPECT_EQ(cache.Find("0123456789abcdef1"s), 113u);
  EXPECT_EQ(cache.Size(), std::size(keys));
}

TEST(ColourCache, StopsStoringAtItsBound) {
  TColourCache cache(100);
  for (uint32_t i = 0; i < 150; ++i) {
    cache.Insert(std::to_string(i), i);
  }
  EXPECT_TRUE(cache.Full());
  EXPECT_EQ(cache.Size(), 100u);
  for (uint32_t i = 0; i < 150; ++i) {
    if (i < 100) {
      EXPECT_EQ(cache.Find(std::to_string(i)), i);
    } else {
      EXPECT_FALSE(cache.Find(std::to_string(i)).has_value()) << i;
    }
  }
}

// Many keys of three bytes (an image's samples) and long keys: every one found after the table
// has grown many times, including when the place a lookup noted is stale by then.
TEST(ColourCache, FindsEveryKeyAfterGrowingAndWithStalePlaces) {
  std::mt19937 random(7);
  std::vector<ByteString> keys;
  for (int i = 0; i < 30000; ++i) {
    ByteString key(i % 3 == 0 ? 24 : 3, '\0');
    for (char& c : key) {
      c = static_cast<char>(random());
    }
    key[0] = static_cast<char>(i);
    key[1] = static_cast<char>(i >> 8);
    key[2] = static_cast<char>(i >> 16);
    keys.push_back(key);
  }
  TColourCache cache(65536);
  // Places noted for the odd keys, which are then stored only after all the even ones.
  std::vector<TColourCache::TPlace> places(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_FALSE(cache.Find(keys[i], places[i]).has_value());
    if (i % 2 == 0) {
      cache.Insert(keys[i], places[i], static_cast<uint32_t>(i));
    }
  }
  for (size_t i = 1; i < keys.size(); i += 2) {
    cache.Insert(keys[i], places[i], static_cast<uint32_t>(i));
  }
  // A stale place of a key stored meanwhile does not store it twice or change its colour.
  cache.Insert(keys[1], places[1], 12345);
  EXPECT_EQ(cache.Size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(cache.Find(keys[i]), i) << i;
  }
}

}  // namespace
