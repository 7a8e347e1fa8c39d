// The committed test fixtures below tests/fixtures/.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

// The full path of tests/fixtures/<name>, for example "images/grey.jpg".
inline std::string FixturePath(const std::string& name) {
  return std::string(TINCTOR_SOURCE_DIR) + "/tests/fixtures/" + name;
}

// The bytes of tests/fixtures/<name>. A missing file fails the test that asked for it (and reads
// as no bytes), so that a fixture left out of a commit cannot pass unnoticed.
inline std::string ReadFixture(const std::string& name) {
  std::ifstream file(FixturePath(name), std::ios::binary);
  EXPECT_TRUE(file.good()) << "missing fixture " << name;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
