// A compact view of GCD descriptors for comparisons in tests: base, end, type,
// capabilities, attributes, owner.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "sim/gcd.h"

namespace testing_env {

// End is exclusive. Comparing the simulator's descriptors with a platform::GcdMap works because
// both are reduced to this one type.
struct Span {
  uint64_t Base, End;
  EFI_GCD_MEMORY_TYPE Type;
  uint64_t Capabilities, Attributes;
  EFI_HANDLE Image;
  bool operator==(const Span &O) const {
    return Base == O.Base && End == O.End && Type == O.Type && Capabilities == O.Capabilities &&
           Attributes == O.Attributes && Image == O.Image;
  }
};

// Lets a failed comparison print readable ranges, such as [0x1000,0x2000). The type is printed in
// hex as well.
inline std::ostream &operator<<(std::ostream &Out, const Span &S) {
  return Out << std::hex << "[0x" << S.Base << ",0x" << S.End << ") type " << S.Type << " caps 0x"
             << S.Capabilities << " attr 0x" << S.Attributes << " image " << S.Image;
}

inline Span SpanOf(const sim::GcdDescriptor &D) {
  // The values must follow the field order of Span; swapping Capabilities and Attributes would
  // still compile.
  return {D.BaseAddress, D.End(), D.GcdMemoryType, D.Capabilities, D.Attributes, D.ImageHandle};
}

// Keeps the input order, which matters because vector equality compares position by position.
inline std::vector<Span> Spans(const std::vector<sim::GcdDescriptor> &Descriptors) {
  std::vector<Span> Out;
  for (const sim::GcdDescriptor &D : Descriptors)
    Out.push_back(SpanOf(D));
  return Out;
}

inline std::vector<Span> Spans(const platform::GcdMap &Map) {
  std::vector<Span> Out;
  for (UINTN Index = 0; Index < Map.Count(); Index++)
    Out.push_back(SpanOf(Map.At(Index)));
  return Out;
}

} // namespace testing_env
