// Tests of the paged integer set that guards document loads against loops.
#include "document/IntegerSet.h"

#include <gtest/gtest.h>

namespace {

TEST(IntegerSet, AddAnswersWhetherNew) {
  TSortedIntegerSet set;
  EXPECT_TRUE(set.Add(0));
  EXPECT_FALSE(set.Add(0));
  EXPECT_TRUE(set.Add(65535));
  EXPECT_TRUE(set.Add(65536));  // first number of the second page
  EXPECT_FALSE(set.Add(65536));
  EXPECT_TRUE(set.Add(2147483647));
  EXPECT_FALSE(set.Add(2147483647));
  EXPECT_FALSE(set.Add(-1));  // never a member
  EXPECT_FALSE(set.Contains(-1));
  EXPECT_TRUE(set.Contains(65535));
  EXPECT_FALSE(set.Contains(65537));
  set.Clear();
  EXPECT_FALSE(set.Contains(0));
  EXPECT_TRUE(set.Add(0));
}

}  // namespace
