// The harness's console on the host: a failure of the harness becomes an
// exception the test sees, with the harness's one-line reason.
#include <stdexcept>
#include <string>

#include "qemu/harness/console.h"
#include "qemu/harness/console_markers.h"
#include "qemu/harness/service_wrappers.h"
#include "qemu/harness/text.h"

namespace harness {

VOID ConsoleWrite(VOID *, const char *, UINTN) {}
VOID PrintLine(const char *) {}

VOID ResetMachine() {
  throw std::runtime_error("harness reset the machine");
}

VOID Fail(const char *Reason, const char *Detail) {
  UnwrapServiceTables();
  throw std::runtime_error(std::string(HarnessFailMarker) + " " + Reason + (Detail ? Detail : ""));
}

VOID FailStatus(const char *What, EFI_STATUS Status) {
  Fail(What, StatusName(Status));
}

} // namespace harness
