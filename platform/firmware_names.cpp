/*
 * Turns firmware numbers and GUIDs into text for reports. Statuses, pool types and GCD types index
 * straight into tables whose order is the numbering itself, so moving or dropping an entry would
 * misname those after it. GUIDs are compared byte by byte with a list of known ones. Returned
 * names are string constants that the caller must not free, and FirmwareStatusText puts a general
 * text in place of a missing status name.
 */
#include "platform/firmware_names.h"

#include "platform/driver_file.h"
#include "uefi/arch_protocols.h"

const char *FirmwareStatusName(EFI_STATUS Status) {
  // Indexed by the status without its error bit: code 14 is EFI_NOT_FOUND. The nulls at 0, 29 and
  // 30 hold the places of codes without a name.
  static constexpr const char *Errors[] = {
      nullptr,
      "EFI_LOAD_ERROR",
      "EFI_INVALID_PARAMETER",
      "EFI_UNSUPPORTED",
      "EFI_BAD_BUFFER_SIZE",
      "EFI_BUFFER_TOO_SMALL",
      "EFI_NOT_READY",
      "EFI_DEVICE_ERROR",
      "EFI_WRITE_PROTECTED",
      "EFI_OUT_OF_RESOURCES",
      "EFI_VOLUME_CORRUPTED",
      "EFI_VOLUME_FULL",
      "EFI_NO_MEDIA",
      "EFI_MEDIA_CHANGED",
      "EFI_NOT_FOUND",
      "EFI_ACCESS_DENIED",
      "EFI_NO_RESPONSE",
      "EFI_NO_MAPPING",
      "EFI_TIMEOUT",
      "EFI_NOT_STARTED",
      "EFI_ALREADY_STARTED",
      "EFI_ABORTED",
      "EFI_ICMP_ERROR",
      "EFI_TFTP_ERROR",
      "EFI_PROTOCOL_ERROR",
      "EFI_INCOMPATIBLE_VERSION",
      "EFI_SECURITY_VIOLATION",
      "EFI_CRC_ERROR",
      "EFI_END_OF_MEDIA",
      nullptr,
      nullptr,
      "EFI_END_OF_FILE",
      "EFI_INVALID_LANGUAGE",
      "EFI_COMPROMISED_DATA",
  };
  // Entry 0 only keeps the numbering aligned, since success is answered before the lookup.
  static constexpr const char *Warnings[] = {nullptr,
                                             "EFI_WARN_UNKNOWN_GLYPH",
                                             "EFI_WARN_DELETE_FAILURE",
                                             "EFI_WARN_WRITE_FAILURE",
                                             "EFI_WARN_BUFFER_TOO_SMALL",
                                             "EFI_WARN_STALE_DATA",
                                             "EFI_WARN_FILE_SYSTEM"};
  if (Status == EFI_SUCCESS) return "EFI_SUCCESS";
  // A status of the PI specification that the Errors table does not hold, so it is matched by its
  // full value.
  if (Status == EFI_NOT_AVAILABLE_YET) return "EFI_NOT_AVAILABLE_YET";
  const UINT64 Code = Status & ~EFI_ERROR_BIT;
  // The bound is tested before the table is read, so code 34 and above give null.
  if (EFI_ERROR(Status)) return Code < sizeof(Errors) / sizeof(Errors[0]) ? Errors[Code] : nullptr;
  return Status < sizeof(Warnings) / sizeof(Warnings[0]) ? Warnings[Status] : nullptr;
}

const char *FirmwareGuidName(const EFI_GUID &Guid) {
  // Holds pointers to the shared GUID objects, so no value is repeated here; a GUID without a row
  // has no name.
  static constexpr struct {
    const EFI_GUID *Guid;
    const char *Name;
  } Names[] = {
      {&gPcdProtocolGuid, "gPcdProtocolGuid"},
      {&gEfiStatusCodeRuntimeProtocolGuid, "gEfiStatusCodeRuntimeProtocolGuid"},
      {&gEfiDxeServicesTableGuid, "gEfiDxeServicesTableGuid"},
      {&gEfiPciIoProtocolGuid, "gEfiPciIoProtocolGuid"},
      {&gEfiEventReadyToBootGuid, "gEfiEventReadyToBootGuid"},
      {&gPortDisableProtocolGuid, "gPortDisableProtocolGuid"},
      {&gControllerListProtocolGuid, "gControllerListProtocolGuid"},
      {&gAwaitedProtocolGuid, "gAwaitedProtocolGuid"},
      {&gSetupVariableGuid, "gSetupVariableGuid"},
      {&gEfiVariableArchProtocolGuid, "gEfiVariableArchProtocolGuid"},
      {&gEfiCpuArchProtocolGuid, "gEfiCpuArchProtocolGuid"},
      {&gBoardPolicyDxeFileGuid, "gBoardPolicyDxeFileGuid"},
  };
  for (const auto &Entry : Names) {
    const UINT8 *Known = reinterpret_cast<const UINT8 *>(Entry.Guid);
    const UINT8 *Asked = reinterpret_cast<const UINT8 *>(&Guid);
    UINTN Same = 0;
    // The length test comes first and stops the comparison after byte 15; only a full run of 16
    // equal bytes is a match.
    while (Same < sizeof(EFI_GUID) && Known[Same] == Asked[Same])
      Same++;
    if (Same == sizeof(EFI_GUID)) return Entry.Name;
  }
  return nullptr;
}

const char *FirmwarePoolTypeName(UINT32 Type) {
  // Type 4 gives "EfiBootServicesData"; 15 and above fall outside the table and give null.
  static constexpr const char *Names[] = {"EfiReservedMemoryType",
                                          "EfiLoaderCode",
                                          "EfiLoaderData",
                                          "EfiBootServicesCode",
                                          "EfiBootServicesData",
                                          "EfiRuntimeServicesCode",
                                          "EfiRuntimeServicesData",
                                          "EfiConventionalMemory",
                                          "EfiUnusableMemory",
                                          "EfiACPIReclaimMemory",
                                          "EfiACPIMemoryNVS",
                                          "EfiMemoryMappedIO",
                                          "EfiMemoryMappedIOPortSpace",
                                          "EfiPalCode",
                                          "EfiPersistentMemory"};
  return Type < sizeof(Names) / sizeof(Names[0]) ? Names[Type] : nullptr;
}

const char *FirmwareGcdTypeName(EFI_GCD_MEMORY_TYPE Type) {
  // Covers types 0 to 6; type 7 gives null.
  static constexpr const char *Names[] = {"NonExistent",    "Reserved",   "SystemMemory",
                                          "MemoryMappedIo", "Persistent", "MoreReliable",
                                          "Unaccepted"};
  return Type < sizeof(Names) / sizeof(Names[0]) ? Names[Type] : nullptr;
}

// The first three fields are printed as numbers and Data4 byte by byte, so gBoardPolicyDxeFileGuid
// gives 4EFA6A49-A24F-42E5-8FDF-321F7EA345A7.
VOID FormatFirmwareGuid(const EFI_GUID &Guid, char Text[37]) {
  static constexpr char HexDigits[] = "0123456789ABCDEF";
  UINTN At = 0;
  // Writes the highest digit first: 0xA24F with 4 digits is shifted by 12, 8, 4 and 0 bits, giving
  // A, 2, 4, F. At moves on with each digit, so the calls below must stay in order.
  auto Put = [&](UINT64 Value, UINTN Digits) {
    for (UINTN Index = Digits; Index > 0; Index--)
      Text[At++] = HexDigits[(Value >> ((Index - 1) * 4)) & 0xF];
  };
  Put(Guid.Data1, 8);
  Text[At++] = '-';
  Put(Guid.Data2, 4);
  Text[At++] = '-';
  Put(Guid.Data3, 4);
  Text[At++] = '-';
  Put(Guid.Data4[0], 2);
  Put(Guid.Data4[1], 2);
  Text[At++] = '-';
  for (UINTN Index = 2; Index < 8; Index++)
    Put(Guid.Data4[Index], 2);
  // At is 36 here, 32 digits and 4 dashes, the last place in Text.
  Text[At] = 0;
}

const char *FirmwareStatusText(EFI_STATUS Status) {
  if (const char *Name = FirmwareStatusName(Status)) return Name;
  // Success has a name and never gets this far, so what lacks the error bit here is a warning.
  return EFI_ERROR(Status) ? "unknown error" : "unknown warning";
}
