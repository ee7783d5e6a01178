// The scenario the harness plays, read from its load options: the option list
// that dxesim takes (see the contract at the top of scenario_options.cpp).
#pragma once

#include "driver/firmware_services.h"
#include "platform/scenario.h"
#include "qemu/harness/text.h"

namespace harness {

using platform::Arrival;
using platform::BootProtocol;
using platform::BootProtocolCount;
using platform::CallFault;
using platform::MaxPciIoInstances;
using platform::PciIoWay;
using platform::Scenario;
using platform::SetupBytePatch;

// Parses Units code units of Text (a terminator ends it early). On failure
// returns FALSE with a one-line reason in *Error.
BOOLEAN ParseScenario(const CHAR16 *Text, UINTN Units, Scenario *Out, TextBuffer *Error);

// Applies the --setup-byte patches to Size bytes of Data, as dxesim does.
BOOLEAN ApplySetupPatches(const Scenario &Setup, UINT8 *Data, UINTN Size, TextBuffer *Error);

} // namespace harness
