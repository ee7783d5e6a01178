// The highest TPL at which firmware lets each service be called. A call
// above it is a simulator error: real firmware would misbehave or assert.
#pragma once

#include "driver/firmware_services.h"
#include "platform/services.h"

namespace sim {

// TPL_HIGH_LEVEL for a service with no restriction.
EFI_TPL HighestTplFor(platform::Service Id);

} // namespace sim
