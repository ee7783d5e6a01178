// Freestanding text and byte helpers of the harness; they build hosted too,
// so the host tests run the very code the harness runs.
#pragma once

#include "driver/firmware_services.h"
#include "platform/text_buffer.h"

namespace harness {

UINTN AsciiLength(const char *Text);
UINTN Text16Length(const CHAR16 *Text, UINTN Limit);
BOOLEAN SameBytes(const VOID *Left, const VOID *Right, UINTN Length);
VOID CopyBytes(VOID *Target, const VOID *Source, UINTN Length);
VOID ZeroBytes(VOID *Target, UINTN Length);

using platform::TextBuffer;

// Status names as dxesim gives them ("EFI_SUCCESS", "unknown error", ...).
const char *StatusName(EFI_STATUS Status);

} // namespace harness
