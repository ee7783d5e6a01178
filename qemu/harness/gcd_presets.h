// The scenario's GCD presets, applied as dxesim applies them: a window already
// in the map as another type, a window already owned by another image, the
// hole between the windows without UC.
#pragma once

#include "qemu/harness/gcd_map.h"
#include "qemu/harness/scenario_options.h"

namespace harness {

VOID ApplyGcdPresets(GcdMap &Map, const Scenario &Setup, EFI_HANDLE OtherImage);

} // namespace harness
