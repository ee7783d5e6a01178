// The platform's GCD map as the host reads it: the descriptors as vectors.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gcd_map.h"

namespace sim {

using platform::EfiGcdAllocateAnySearchBottomUp;
using platform::EfiGcdMaxAllocateType;
using platform::EfiGcdMemoryTypeMaximum;
using platform::GcdCacheAttributes;
using platform::GcdDescriptor;

class HostGcdMap : public platform::GcdMap {
public:
  std::vector<GcdDescriptor> Descriptors() const;
  std::vector<GcdDescriptor> Overlapping(uint64_t Base, uint64_t Length) const;
};

} // namespace sim
