// The scenario's GCD presets, which both firmwares apply alike before the
// entry: a window already in the map as another type, a window already owned
// by another image, the hole between the windows without UC.
#pragma once

#include "platform/gcd_map.h"

namespace platform {

struct GcdTypePreset {
  UINT64 Base;
  EFI_GCD_MEMORY_TYPE Type;
};

struct GcdPresets {
  static constexpr UINTN MaxPresets = 24;

  GcdTypePreset Types[MaxPresets];
  UINTN TypeCount;
  UINT64 Owned[MaxPresets];
  UINTN OwnedCount;
  BOOLEAN HoleWithoutUc;
};

// OtherImage owns the owned windows; unused when there are none.
VOID ApplyGcdPresets(GcdMap &Map, const GcdPresets &Presets, EFI_HANDLE OtherImage);

} // namespace platform
