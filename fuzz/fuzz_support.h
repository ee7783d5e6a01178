// Shared pieces of the fuzz targets: a checked property that aborts, a fresh
// simulator pool per input, and exactly sized CHAR16 texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/firmware_services.h"
#include "sim/pool.h"

namespace fuzz {

[[noreturn]] inline void Violated(const char *File, int Line, const char *What) {
  std::fprintf(stderr, "%s:%d: property violated: %s\n", File, Line, What);
  std::fflush(stderr);
  __builtin_trap();
}

#define FUZZ_CHECK(Condition)                                                                      \
  ((Condition) ? (void)0 : ::fuzz::Violated(__FILE__, __LINE__, #Condition))

// Boot services with the pool entries only, on a pool of its own, for the
// life of one input.
class PoolScope : public sim::ScopedPoolServices {
public:
  // Size of the live block that starts at Address; 0 when there is none.
  size_t BlockSize(const void *Address) {
    for (const sim::PoolBlock &Block : Pool().LiveBlocks()) {
      if (Block.Address == Address) return Block.Size;
    }
    return 0;
  }

  // Every block released again, and no bad free on the way.
  void CheckClean() {
    if (!Pool().Errors().empty())
      std::fprintf(stderr, "pool: %s\n", Pool().Errors().front().c_str());
    FUZZ_CHECK(Pool().Errors().empty());
    FUZZ_CHECK(Pool().LiveCount() == 0);
  }
};

// A terminated CHAR16 text in a heap block of exactly its size, so the
// sanitizer catches any read past the terminator.
class ExactText {
public:
  explicit ExactText(const std::u16string &Text)
      : Count_(Text.size()), Data_(new CHAR16[Count_ + 1]) {
    std::memcpy(Data_.get(), Text.data(), Count_ * sizeof(CHAR16));
    Data_[Count_] = 0;
  }
  // The whole CHAR16 units of Bytes, little-endian; an odd last byte is dropped.
  static std::u16string FromBytes(const uint8_t *Bytes, size_t Size) {
    std::u16string Text(Size / 2, u'\0');
    for (size_t Index = 0; Index < Text.size(); Index++)
      Text[Index] = static_cast<char16_t>(Bytes[2 * Index] | Bytes[2 * Index + 1] << 8);
    return Text;
  }

  CHAR16 *Data() { return Data_.get(); }
  const CHAR16 *Data() const { return Data_.get(); }
  size_t Count() const { return Count_; }
  // The text as it stands now, for checking that nothing wrote into it.
  std::u16string Now() const { return std::u16string(Data_.get(), Count_ + 1); }

private:
  size_t Count_;
  std::unique_ptr<CHAR16[]> Data_;
};

inline std::u16string Widen(const std::string &Ascii) {
  return std::u16string(Ascii.begin(), Ascii.end());
}

inline uint16_t ReadLength(const uint8_t *Node) {
  return static_cast<uint16_t>(Node[2] | Node[3] << 8);
}

} // namespace fuzz
