/*
 * Holds the service names in slot order and turns a UTF-16 spelling back into the table's own
 * ASCII string. FindServiceName passes each table in turn to InTable, which compares whole names,
 * and the first match ends the search. The boot, runtime and DXE tables are shared through the
 * header and indexed by slot, so the order of their entries carries meaning. The protocol names
 * have no slots and serve the lookup alone. The data is constant, so lookups need no setup and may
 * come in any order.
 */
#include "qemu/harness/service_names.h"

#include "qemu/harness/text.h"

namespace harness {

// Each table is declared with its slot count: a name too few or too many
// does not compile.
const char *const BootServiceNames[] = {"RaiseTPL",
                                        "RestoreTPL",
                                        "AllocatePages",
                                        "FreePages",
                                        "GetMemoryMap",
                                        "AllocatePool",
                                        "FreePool",
                                        "CreateEvent",
                                        "SetTimer",
                                        "WaitForEvent",
                                        "SignalEvent",
                                        "CloseEvent",
                                        "CheckEvent",
                                        "InstallProtocolInterface",
                                        "ReinstallProtocolInterface",
                                        "UninstallProtocolInterface",
                                        "HandleProtocol",
                                        "Reserved",
                                        "RegisterProtocolNotify",
                                        "LocateHandle",
                                        "LocateDevicePath",
                                        "InstallConfigurationTable",
                                        "LoadImage",
                                        "StartImage",
                                        "Exit",
                                        "UnloadImage",
                                        "ExitBootServices",
                                        "GetNextMonotonicCount",
                                        "Stall",
                                        "SetWatchdogTimer",
                                        "ConnectController",
                                        "DisconnectController",
                                        "OpenProtocol",
                                        "CloseProtocol",
                                        "OpenProtocolInformation",
                                        "ProtocolsPerHandle",
                                        "LocateHandleBuffer",
                                        "LocateProtocol",
                                        "InstallMultipleProtocolInterfaces",
                                        "UninstallMultipleProtocolInterfaces",
                                        "CalculateCrc32",
                                        "CopyMem",
                                        "SetMem",
                                        "CreateEventEx"};
// The compiler checks the number of names but not their order. Two swapped names would still build
// and would label each other's slots: GetVariable must stay at index 6 and SetVariable at index 8.
const char *const RuntimeServiceNames[] = {"GetTime",
                                           "SetTime",
                                           "GetWakeupTime",
                                           "SetWakeupTime",
                                           "SetVirtualAddressMap",
                                           "ConvertPointer",
                                           "GetVariable",
                                           "GetNextVariableName",
                                           "SetVariable",
                                           "GetNextHighMonotonicCount",
                                           "ResetSystem",
                                           "UpdateCapsule",
                                           "QueryCapsuleCapabilities",
                                           "QueryVariableInfo"};

// Indexes count from the first entry after the table header, so AddMemorySpace is 0 and Dispatch
// is 13. A new name belongs at its slot's position, not at a convenient place in the list.
const char *const DxeServiceNames[] = {"AddMemorySpace",
                                       "AllocateMemorySpace",
                                       "FreeMemorySpace",
                                       "RemoveMemorySpace",
                                       "GetMemorySpaceDescriptor",
                                       "SetMemorySpaceAttributes",
                                       "GetMemorySpaceMap",
                                       "AddIoSpace",
                                       "AllocateIoSpace",
                                       "FreeIoSpace",
                                       "RemoveIoSpace",
                                       "GetIoSpaceDescriptor",
                                       "GetIoSpaceMap",
                                       "Dispatch",
                                       "Schedule",
                                       "Trust",
                                       "ProcessFirmwareVolume",
                                       "SetMemorySpaceCapabilities"};

// The platform protocols' functions that the harness serves.
static const char *const ProtocolServiceNames[] = {
    "SetSku",           "Get8",        "Get16", "Get32", "Get64", "GetPtr", "GetBool", "GetSize",
    "ReportStatusCode", "DisablePorts"};

// Name needs no terminator, since Units alone bounds the reads. Found is written only on a match,
// so a miss leaves the caller's value as it was and the next table can be tried with the same
// variable.
static BOOLEAN InTable(const char *const *Table, UINTN Count, const CHAR16 *Name, UINTN Units,
                       const char **Found) {
  for (UINTN Index = 0; Index < Count; Index++) {
    const char *Candidate = Table[Index];
    const UINTN Length = AsciiLength(Candidate);
    // Equal length is required first, so a prefix never matches: CreateEvent (11 units) is not
    // taken for CreateEventEx (13). It also keeps the loop below inside both strings, and an empty
    // name matches nothing.
    if (Length != Units) continue;
    UINTN At = 0;
    // The comparison is exact, including case. The CHAR16 is not narrowed, so 0x0147 does not pass
    // for 'G' (0x47).
    while (At < Units && Name[At] == static_cast<UINT8>(Candidate[At]))
      At++;
    // At reaches Units only when every unit agreed; stopping earlier means a mismatch.
    if (At < Units) continue;
    *Found = Candidate;
    return TRUE;
  }
  return FALSE;
}

// The explicit length lets a name be matched at the start of longer text: AllocatePool:3 with
// Units 12 finds AllocatePool. The result points to a string literal, so it stays valid and must
// not be freed.
const char *FindServiceName(const CHAR16 *Name, UINTN Units) {
  const char *Found = nullptr;
  // Get8, for example, fails on length or first letter in the three slot tables, then matches in
  // the last one.
  if (InTable(BootServiceNames, BootSlots, Name, Units, &Found) ||
      InTable(RuntimeServiceNames, RuntimeSlots, Name, Units, &Found) ||
      InTable(DxeServiceNames, DxeSlots, Name, Units, &Found) ||
      InTable(ProtocolServiceNames, sizeof(ProtocolServiceNames) / sizeof(ProtocolServiceNames[0]),
              Name, Units, &Found))
    return Found;
  return nullptr;
}

} // namespace harness
