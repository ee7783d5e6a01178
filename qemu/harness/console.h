// The harness's console lines. Fail never returns: it prints the reason and
// resets the machine.
#pragma once

#include "driver/firmware_services.h"

namespace harness {

VOID PrintLine(const char *Text);
[[noreturn]] VOID Fail(const char *Reason, const char *Detail = nullptr);
[[noreturn]] VOID FailStatus(const char *What, EFI_STATUS Status);
[[noreturn]] VOID ResetMachine();
VOID ConsoleWrite(VOID *Context, const char *Text, UINTN Length); // a JsonSink

} // namespace harness
