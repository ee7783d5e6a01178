// A boot services table with only the pool entries, backed by a fresh
// simulator pool, for tests of the library code on the host build.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/pool.h"

namespace testing_env {

using PoolEnvironment = sim::ScopedPoolServices;

// Fixture: every test must leave the pool as it found it.
class PoolTest : public ::testing::Test {
protected:
  void TearDown() override {
    EXPECT_EQ(Env_.Pool().LiveCount(), 0u) << "pool blocks leaked";
    EXPECT_TRUE(Env_.Pool().Errors().empty())
        << (Env_.Pool().Errors().empty() ? std::string() : Env_.Pool().Errors().front());
  }
  sim::Pool &Pool() { return Env_.Pool(); }

private:
  PoolEnvironment Env_;
};

// Byte helpers for comparing nodes and paths as data.
inline std::vector<uint8_t> BytesOf(const void *Data, size_t Size) {
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  return std::vector<uint8_t>(Bytes, Bytes + Size);
}

// "02 01 0C 00" -> bytes; blanks between pairs are optional.
inline std::vector<uint8_t> HexBytes(const std::string &Text) {
  std::vector<uint8_t> Bytes;
  int High = -1;
  for (char C : Text) {
    int Value;
    if (C >= '0' && C <= '9')
      Value = C - '0';
    else if (C >= 'a' && C <= 'f')
      Value = C - 'a' + 10;
    else if (C >= 'A' && C <= 'F')
      Value = C - 'A' + 10;
    else
      continue;
    if (High < 0) {
      High = Value;
    } else {
      Bytes.push_back(static_cast<uint8_t>(High << 4 | Value));
      High = -1;
    }
  }
  return Bytes;
}

inline std::u16string U16(const std::string &Ascii) {
  return std::u16string(Ascii.begin(), Ascii.end());
}

} // namespace testing_env
