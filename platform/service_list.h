// Every service the platform's firmwares serve, one list: each table's
// entries in slot order, then the functions of the board's protocols. The
// list gives the names in both call logs, the Service enumerators that faults
// and rules are keyed by, and each entry's slot in its table
// (platform/services.h).
//
// X(Enumerator, "name as logged")
#pragma once

// The position of a line is its meaning here: the entries follow the UEFI boot services table, so
// RaiseTPL is entry 0 and CreateEventEx entry 43. Reserved is no service to call but fills slot
// 17, between HandleProtocol and RegisterProtocolNotify; without it each later entry would move
// down by one and stand for its neighbour. An entry appended at the end needs a backslash on the
// line that was last before it, or the macro stops there.
#define PLATFORM_BOOT_SERVICES(X)                                                                  \
  X(RaiseTPL, "RaiseTPL")                                                                          \
  X(RestoreTPL, "RestoreTPL")                                                                      \
  X(AllocatePages, "AllocatePages")                                                                \
  X(FreePages, "FreePages")                                                                        \
  X(GetMemoryMap, "GetMemoryMap")                                                                  \
  X(AllocatePool, "AllocatePool")                                                                  \
  X(FreePool, "FreePool")                                                                          \
  X(CreateEvent, "CreateEvent")                                                                    \
  X(SetTimer, "SetTimer")                                                                          \
  X(WaitForEvent, "WaitForEvent")                                                                  \
  X(SignalEvent, "SignalEvent")                                                                    \
  X(CloseEvent, "CloseEvent")                                                                      \
  X(CheckEvent, "CheckEvent")                                                                      \
  X(InstallProtocolInterface, "InstallProtocolInterface")                                          \
  X(ReinstallProtocolInterface, "ReinstallProtocolInterface")                                      \
  X(UninstallProtocolInterface, "UninstallProtocolInterface")                                      \
  X(HandleProtocol, "HandleProtocol")                                                              \
  X(Reserved, "Reserved")                                                                          \
  X(RegisterProtocolNotify, "RegisterProtocolNotify")                                              \
  X(LocateHandle, "LocateHandle")                                                                  \
  X(LocateDevicePath, "LocateDevicePath")                                                          \
  X(InstallConfigurationTable, "InstallConfigurationTable")                                        \
  X(LoadImage, "LoadImage")                                                                        \
  X(StartImage, "StartImage")                                                                      \
  X(Exit, "Exit")                                                                                  \
  X(UnloadImage, "UnloadImage")                                                                    \
  X(ExitBootServices, "ExitBootServices")                                                          \
  X(GetNextMonotonicCount, "GetNextMonotonicCount")                                                \
  X(Stall, "Stall")                                                                                \
  X(SetWatchdogTimer, "SetWatchdogTimer")                                                          \
  X(ConnectController, "ConnectController")                                                        \
  X(DisconnectController, "DisconnectController")                                                  \
  X(OpenProtocol, "OpenProtocol")                                                                  \
  X(CloseProtocol, "CloseProtocol")                                                                \
  X(OpenProtocolInformation, "OpenProtocolInformation")                                            \
  X(ProtocolsPerHandle, "ProtocolsPerHandle")                                                      \
  X(LocateHandleBuffer, "LocateHandleBuffer")                                                      \
  X(LocateProtocol, "LocateProtocol")                                                              \
  X(InstallMultipleProtocolInterfaces, "InstallMultipleProtocolInterfaces")                        \
  X(UninstallMultipleProtocolInterfaces, "UninstallMultipleProtocolInterfaces")                    \
  X(CalculateCrc32, "CalculateCrc32")                                                              \
  X(CopyMem, "CopyMem")                                                                            \
  X(SetMem, "SetMem")                                                                              \
  X(CreateEventEx, "CreateEventEx")

// The 14 entries follow the order of the UEFI runtime services table. They come after the 44 boot
// services in the full list, so GetTime is service 44 overall but slot 0 of its own table; the two
// numbers must not be mixed. The second argument is the text for the logs and the first must be a
// valid C++ identifier, because it becomes an enumerator. Renaming the first also means changing
// the row of that service in platform/service_args.cpp.
#define PLATFORM_RUNTIME_SERVICES(X)                                                               \
  X(GetTime, "GetTime")                                                                            \
  X(SetTime, "SetTime")                                                                            \
  X(GetWakeupTime, "GetWakeupTime")                                                                \
  X(SetWakeupTime, "SetWakeupTime")                                                                \
  X(SetVirtualAddressMap, "SetVirtualAddressMap")                                                  \
  X(ConvertPointer, "ConvertPointer")                                                              \
  X(GetVariable, "GetVariable")                                                                    \
  X(GetNextVariableName, "GetNextVariableName")                                                    \
  X(SetVariable, "SetVariable")                                                                    \
  X(GetNextHighMonotonicCount, "GetNextHighMonotonicCount")                                        \
  X(ResetSystem, "ResetSystem")                                                                    \
  X(UpdateCapsule, "UpdateCapsule")                                                                \
  X(QueryCapsuleCapabilities, "QueryCapsuleCapabilities")                                          \
  X(QueryVariableInfo, "QueryVariableInfo")

// Follows the PI DXE services table, whose order is not grouped by subject throughout:
// SetMemorySpaceCapabilities comes last, after the dispatcher services, though it belongs with the
// memory space calls at the top. Moving it up beside SetMemorySpaceAttributes would look tidier
// but would shift the slot of each entry from GetMemorySpaceMap on. The 18 entries take numbers 58
// to 75 of the full list, right after the runtime services.
#define PLATFORM_DXE_SERVICES(X)                                                                   \
  X(AddMemorySpace, "AddMemorySpace")                                                              \
  X(AllocateMemorySpace, "AllocateMemorySpace")                                                    \
  X(FreeMemorySpace, "FreeMemorySpace")                                                            \
  X(RemoveMemorySpace, "RemoveMemorySpace")                                                        \
  X(GetMemorySpaceDescriptor, "GetMemorySpaceDescriptor")                                          \
  X(SetMemorySpaceAttributes, "SetMemorySpaceAttributes")                                          \
  X(GetMemorySpaceMap, "GetMemorySpaceMap")                                                        \
  X(AddIoSpace, "AddIoSpace")                                                                      \
  X(AllocateIoSpace, "AllocateIoSpace")                                                            \
  X(FreeIoSpace, "FreeIoSpace")                                                                    \
  X(RemoveIoSpace, "RemoveIoSpace")                                                                \
  X(GetIoSpaceDescriptor, "GetIoSpaceDescriptor")                                                  \
  X(GetIoSpaceMap, "GetIoSpaceMap")                                                                \
  X(Dispatch, "Dispatch")                                                                          \
  X(Schedule, "Schedule")                                                                          \
  X(Trust, "Trust")                                                                                \
  X(ProcessFirmwareVolume, "ProcessFirmwareVolume")                                                \
  X(SetMemorySpaceCapabilities, "SetMemorySpaceCapabilities")

// From here on the services belong to protocols and not to one of the three system tables, so they
// have no counterpart among the served lists further down. The order is that of the first members
// of the PI PCD protocol: SetSku, then the getters that take a plain token number. Their rows in
// platform/service_args.cpp have that one argument and no output pointer, since the value read is
// what the function returns. GetPtr is no exception: the pointer comes back as the result and is
// not an argument.
#define PLATFORM_PCD_SERVICES(X)                                                                   \
  X(SetSku, "SetSku")                                                                              \
  X(Get8, "Get8")                                                                                  \
  X(Get16, "Get16")                                                                                \
  X(Get32, "Get32")                                                                                \
  X(Get64, "Get64")                                                                                \
  X(GetPtr, "GetPtr")                                                                              \
  X(GetBool, "GetBool")                                                                            \
  X(GetSize, "GetSize")

// A list of one, kept in the same form as the others so that PLATFORM_ALL_SERVICES can join it
// without a special case. It stands between the PCD and the port-disable lists there, which makes
// ReportStatusCode number 84. An entry added here would raise the numbers of all the port-disable
// functions, and their rows in platform/service_args.cpp would have to move along with them.
#define PLATFORM_STATUS_CODE_SERVICES(X) X(ReportStatusCode, "ReportStatusCode")

// The port-disable protocol: six functions the driver never calls, then DisablePorts.
#define PLATFORM_PORT_DISABLE_SERVICES(X)                                                          \
  X(PortDisableFunction0, "PORT_DISABLE_PROTOCOL.Function[0]")                                     \
  X(PortDisableFunction1, "PORT_DISABLE_PROTOCOL.Function[1]")                                     \
  X(PortDisableFunction2, "PORT_DISABLE_PROTOCOL.Function[2]")                                     \
  X(PortDisableFunction3, "PORT_DISABLE_PROTOCOL.Function[3]")                                     \
  X(PortDisableFunction4, "PORT_DISABLE_PROTOCOL.Function[4]")                                     \
  X(PortDisableFunction5, "PORT_DISABLE_PROTOCOL.Function[5]")                                     \
  X(DisablePorts, "DisablePorts")

// The table entries both firmwares serve, by their field names; every other
// entry of the three tables answers a call as unexpected.
#define PLATFORM_SERVED_BOOT_SERVICES(X)                                                           \
  X(RaiseTPL)                                                                                      \
  X(RestoreTPL)                                                                                    \
  X(AllocatePool)                                                                                  \
  X(FreePool)                                                                                      \
  X(CreateEvent)                                                                                   \
  X(SignalEvent)                                                                                   \
  X(CloseEvent)                                                                                    \
  X(InstallProtocolInterface)                                                                      \
  X(UninstallProtocolInterface)                                                                    \
  X(RegisterProtocolNotify)                                                                        \
  X(LocateProtocol)                                                                                \
  X(CreateEventEx)                                                                                 \
  X(ReinstallProtocolInterface)                                                                    \
  X(InstallMultipleProtocolInterfaces)

// X takes one argument in the served lists and two in the full ones, so a macro written for one
// kind does not compile with the other. Order carries no meaning in the served lists: the boot one
// above names ReinstallProtocolInterface after CreateEventEx, although its slot comes much
// earlier. A name must match the table's field exactly. Listing a service here does not declare
// it; its enumerator and logged name still come from PLATFORM_RUNTIME_SERVICES, where GetVariable
// and SetVariable are two of 14.
#define PLATFORM_SERVED_RUNTIME_SERVICES(X)                                                        \
  X(GetVariable)                                                                                   \
  X(SetVariable)

// These are the first six entries of PLATFORM_DXE_SERVICES, but that is no rule to build on:
// membership goes by name, not by position. The rest of that table, such as GetMemorySpaceMap, the
// I/O space calls and the dispatcher services, is left to the unexpected answer. Serving one more
// means adding its field name here and having a function for it in both firmwares, as the list
// speaks for the two alike.
#define PLATFORM_SERVED_DXE_SERVICES(X)                                                            \
  X(AddMemorySpace)                                                                                \
  X(AllocateMemorySpace)                                                                           \
  X(FreeMemorySpace)                                                                               \
  X(RemoveMemorySpace)                                                                             \
  X(GetMemorySpaceDescriptor)                                                                      \
  X(SetMemorySpaceAttributes)

// The order of the six lists settles each service's number: 44 boot, 14 runtime, 18 DXE, 8 PCD, 1
// status code and 7 port-disable entries, 92 in all, from RaiseTPL at 0 to DisablePorts at 91. The
// argument table in platform/service_args.cpp must have its rows in this same order, or its static
// assertion fails. X is handed on by name and expands only inside each list, where parentheses
// follow it. No separator is put between entries, so X has to supply its own comma or semicolon.
#define PLATFORM_ALL_SERVICES(X)                                                                   \
  PLATFORM_BOOT_SERVICES(X)                                                                        \
  PLATFORM_RUNTIME_SERVICES(X)                                                                     \
  PLATFORM_DXE_SERVICES(X)                                                                         \
  PLATFORM_PCD_SERVICES(X)                                                                         \
  PLATFORM_STATUS_CODE_SERVICES(X)                                                                 \
  PLATFORM_PORT_DISABLE_SERVICES(X)
