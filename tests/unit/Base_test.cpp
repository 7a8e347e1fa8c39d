// The numeric helpers every module relies on: rounding halves to even, number text, and the
// short codes that stand for number texts in cache keys.
#include "Base.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();

TEST(RoundHalfEven, RoundsHalvesToEvenAndSaturates) {
  const long double two63 = 9223372036854775808.0L;
  const struct {
    long double value;
    int64_t expected;
  } cases[] = {
      {0.0L, 0},
      {-0.0L, 0},
      {0.5L, 0},
      {1.5L, 2},
      {2.5L, 2},
      {3.5L, 4},
      {-0.5L, 0},
      {-1.5L, -2},
      {-2.5L, -2},
      {0.49999999999999999995L, 0},  // just below one half
      {0.50000000000000000005L, 1},  // just above one half
      {-0.50000000000000000005L, -1},
      {0.25L, 0},
      {0.75L, 1},
      {127.5L, 128},
      {128.5L, 128},
      {254.99999L, 255},
      {LDBL_TRUE_MIN, 0},
      {-LDBL_TRUE_MIN, 0},
      {LDBL_MIN, 0},
      // Halves where the long double still has a bit for them, near 2^62 and 2^63.
      {4611686018427387904.5L, 4611686018427387904},
      {4611686018427387905.5L, 4611686018427387906},
      {-4611686018427387905.5L, -4611686018427387906},
      {two63 - 1.0L, kMost},
      {two63 - 1.5L, kMost - 1},  // 2^63 - 1.5 lies between 2^63 - 2 (even) and 2^63 - 1
      {two63 - 0.5L, kMost},      // rounds to 2^63, past the largest int64
      {-(two63 - 0.5L), kLeast},  // rounds to -2^63, the least int64 itself
      {-(two63 - 1.5L), kLeast + 2},
      {two63, kMost},
      {-two63, kLeast},
      {1e30L, kMost},
      {-1e30L, kLeast},
      {LDBL_MAX, kMost},
      {-LDBL_MAX, kLeast},
      {std::numeric_limits<long double>::infinity(), kMost},
      {-std::numeric_limits<long double>::infinity(), kLeast},
      {std::numeric_limits<long double>::quiet_NaN(), 0},
      {-std::numeric_limits<long double>::quiet_NaN(), 0},
      {std::numeric_limits<long double>::signaling_NaN(), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundHalfEven(c.value), c.expected) << static_cast<double>(c.value);
  }
}

// Agrees with the library's round-to-nearest-even over values of every size: halves and
// quarters around powers of two, and random values of every exponent up to 2^64.
TEST(RoundHalfEven, AgreesWithNearbyintOverEveryMagnitude) {
  const auto expected = [](long double value) -> int64_t {
    if (std::isnan(value)) {
      return 0;
    }
    const long double r = std::nearbyintl(value);
    if (r >= 9223372036854775807.0L) {
      return kMost;
    }
    if (r <= -9223372036854775808.0L) {
      return kLeast;
    }
    return static_cast<int64_t>(r);
  };
  std::vector<long double> values;
  for (int exponent = -3; exponent <= 64; ++exponent) {
    const long double power = std::ldexp(1.0L, exponent);
    for (const long double offset :
         {-1.5L, -1.0L, -0.75L, -0.5L, -0.25L, 0.0L, 0.25L, 0.5L, 0.75L, 1.0L, 1.5L, 2.5L}) {
      values.push_back(power + offset);
      values.push_back(-(power + offset));
    }
  }
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 200000; ++i) {
    const auto significand = static_cast<long double>(random() | (uint64_t{1} << 63));
    const int exponent = static_cast<int>(random() % 70) - 66;  // |value| from 2^-3 to 2^66
    const long double value = std::ldexp(significand, exponent);
    values.push_back((random() & 1) != 0 ? -value : value);
  }
  for (const long double value : values) {
    ASSERT_EQ(RoundHalfEven(value), expected(value)) << static_cast<double>(value);
  }
}

TEST(RoundHalfEven, NarrowedTo32BitsSaturates) {
  const struct {
    long double value;
    int32_t expected;
  } cases[] = {
      {2147483646.5L, 2147483646},
      {2147483647.5L, 2147483647},  // rounds to 2^31: saturates
      {-2147483648.5L, -2147483648},
      {-2147483649.5L, -2147483648},
      {1e19L, 2147483647},
      {-1e19L, -2147483647 - 1},
      {std::numeric_limits<long double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundHalfEven32(c.value), c.expected) << static_cast<double>(c.value);
  }
}

TEST(FormatNumber, WritesAtMostTheDecimalsAsked) {
  const struct {
    double value;
    int decimals;
    const char* expected;
  } cases[] = {
      {612, 4, "612"},
      {0.5, 4, "0.5"},
      {1.0 / 3, 4, "0.3333"},
      {-0.00001, 4, "0"},
      {0.00005, 4, "0.0001"},  // the scaled value 0.5000...x is just above a half
      {0.5005, 3, "0.5"},      // 500.49999... as a double
      {0.0015, 3, "0.002"},
      {-2.5, 0, "-2"},
      {std::numeric_limits<double>::quiet_NaN(), 3, "0"},
      {std::numeric_limits<double>::infinity(), 3, "0"},
      {1e16, 3, "10000000000000000"},
      {-1e16, 3, "-10000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatNumber(c.value, c.decimals), c.expected) << c.value;
  }
}

// Two values append the same code exactly when their texts are the same, for single numbers and
// for lists of numbers coded one after another.
TEST(AppendNumberTextKey, SameCodeExactlyWhenSameText) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1e-300,
                                -1e-300,
                                0.0004,
                                0.0005,
                                0.0006,
                                -0.0004,
                                -0.0006,
                                0.5,
                                0.5001,
                                0.5004,
                                0.50049,
                                0.5005,
                                0.5006,
                                0.501,
                                1.0 / 255,
                                2.0 / 255,
                                128.0 / 255,
                                1,
                                -1,
                                2.5,
                                255,
                                1000,
                                999999999999.9995,
                                999999999999.999,
                                1e12,
                                1e12 + 0.001,
                                -1e12,
                                1e15,
                                4503599627370495.5,
                                8999999999999999.0,
                                9e15,
                                9e15 + 1,
                                9e15 + 2,
                                9007199254740993.0,
                                1e16,
                                -9e15,
                                1e300,
                                -1e300,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::denorm_min()};
  for (int i = 0; i <= 255; ++i) {
    values.push_back(i / 255.0);
  }
  for (const int decimals : {0, 3, 4, 17}) {
    const auto code = [decimals](std::initializer_list<double> numbers) {
      ByteString key;
      for (const double number : numbers) {
        AppendNumberTextKey(number, decimals, key);
      }
      return key;
    };
    const auto text = [decimals](std::initializer_list<double> numbers) {
      ByteString joined;
      for (const double number : numbers) {
        joined += FormatNumber(number, decimals) + " ";
      }
      return joined;
    };
    for (const double a : values) {
      for (const double b : values) {
        ASSERT_EQ(code({a}) == code({b}), text({a}) == text({b}))
            << a << " and " << b << " with " << decimals << " decimals";
      }
    }
    // Lists: the code of one number never runs into the next.
    const double few[] = {0, 0.5, 1e12, 1e16, -1, 1e300};
    for (const double a : few) {
      for (const double b : few) {
        for (const double c : few) {
          ASSERT_EQ(code({a, b}) == code({c}), text({a, b}) == text({c}));
          ASSERT_EQ(code({a, b}) == code({c, a}), text({a, b}) == text({c, a}));
          ASSERT_EQ(code({a, b, c}) == code({c, b}), text({a, b, c}) == text({c, b}));
        }
      }
    }
  }
}

}  // namespace
