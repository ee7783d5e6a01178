/*
 * Reads the platform's GCD map into vectors, either whole or limited to the descriptors that touch
 * an address range.
 */
#include "sim/gcd.h"

namespace sim {

std::vector<GcdDescriptor> HostGcdMap::Descriptors() const {
  std::vector<GcdDescriptor> All;
  for (UINTN Index = 0; Index < Count(); Index++)
    All.push_back(At(Index));
  return All;
}

std::vector<GcdDescriptor> HostGcdMap::Overlapping(uint64_t Base, uint64_t Length) const {
  std::vector<GcdDescriptor> Found;
  if (Length == 0 || Base >= AddressLimit) return Found;
  // Compares before adding, so Base + Length cannot wrap; a longer range is cut at AddressLimit.
  const uint64_t End = Length > AddressLimit - Base ? AddressLimit : Base + Length;
  for (UINTN Index = 0; Index < Count(); Index++) {
    const GcdDescriptor &D = At(Index);
    // Touching is not overlapping: a descriptor whose End() is 0x1000 is left out for Base 0x1000.
    if (D.End() > Base && D.BaseAddress < End) Found.push_back(D);
  }
  return Found;
}

} // namespace sim
