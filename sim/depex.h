// DXE dependency expressions: the checked parse of a DEPEX section body into
// its opcodes, their canonical encoding and text, and the evaluation that the
// DXE dispatcher makes against the protocol database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/firmware_services.h"
#include "uefi/pi_firmware_volume.h"

namespace sim {

struct DepexOp {
  EFI_DEP_OPCODE Opcode = EFI_DEP_END;
  EFI_GUID Guid = {}; // PUSH, BEFORE and AFTER only
};

// A well-formed expression: END last, one value left, BEFORE/AFTER/SOR only
// first. Ops holds every opcode in order, END included.
struct Depex {
  std::vector<DepexOp> Ops;
};

// Refuses a malformed body with a one-line reason: an unknown opcode, a GUID
// cut short, a stack underflow, no END, bytes after END, END with other than
// one value, BEFORE/AFTER/SOR anywhere but first, BEFORE/AFTER not followed by
// END alone.
bool ParseDepex(const uint8_t *Data, size_t Size, Depex *Out, std::string *Error);
std::vector<uint8_t> EncodeDepex(const Depex &Expression);
// "PUSH gPcdProtocolGuid PUSH ... AND END": known GUIDs by name, others in
// registry form.
std::string FormatDepex(const Depex &Expression);
const char *DepexOpcodeName(EFI_DEP_OPCODE Opcode); // null for an unknown opcode

enum class DepexOutcome {
  Holds,          // the driver may be dispatched now
  Fails,          // the expression is FALSE with the protocols present
  AwaitsSchedule, // SOR: held until Schedule() is called for the file
  AwaitsFile,     // BEFORE/AFTER: dispatched only next to the named file
};

struct DepexVerdict {
  DepexOutcome Outcome = DepexOutcome::Fails;
  std::vector<EFI_GUID> Present; // pushed GUIDs found, in first-push order
  std::vector<EFI_GUID> Missing; // pushed GUIDs not found, in first-push order
  EFI_GUID File = {};            // the file that BEFORE/AFTER names
};

using ProtocolPresence = std::function<bool(const EFI_GUID &)>;

// Evaluates against the protocols that Present reports. Scheduled: Schedule()
// has been called for the file, which lifts SOR. FileDispatchable: whether the
// file that BEFORE/AFTER names is being dispatched now (a lone driver has no
// such neighbour, so the default says no).
DepexVerdict EvaluateDepex(const Depex &Expression, const ProtocolPresence &Present,
                           bool Scheduled = false,
                           const ProtocolPresence &FileDispatchable = nullptr);

} // namespace sim
