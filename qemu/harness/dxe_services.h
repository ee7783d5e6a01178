// The DXE services the harness serves: the GCD map with the scenario's
// presets, and the table in the configuration table unless the scenario has
// none.
#pragma once

#include "platform/gcd_map.h"
#include "qemu/harness/scenario_options.h"

namespace harness {

extern platform::GcdMap gGcd;

VOID InstallDxeServices(const Scenario &Setup);

} // namespace harness
