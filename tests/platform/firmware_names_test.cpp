// The names both firmwares' reports give: the table's edges, the gaps UEFI
// leaves unnamed, and what lies past them.
#include <gtest/gtest.h>

#include <string>

#include "platform/driver_file.h"
#include "platform/firmware_names.h"
#include "uefi/arch_protocols.h"

namespace {

// A std::string cannot be built from a null pointer, so a missing name becomes a text that
// compares and prints like the others.
std::string Or(const char *Name) {
  return Name == nullptr ? "(none)" : Name;
}

TEST(PlatformFirmwareNames, StatusesByTheirUefiNames) {
  // Errors carry EFI_ERROR_BIT and warnings are plain small numbers, so each range has its own
  // edge: 34 is the first error past the named ones, 7 the first such warning. The bare error bit,
  // code 0, has no name either.
  const struct {
    EFI_STATUS Status;
    const char *Name;
  } Cases[] = {
      {EFI_SUCCESS, "EFI_SUCCESS"},
      {EFI_LOAD_ERROR, "EFI_LOAD_ERROR"},
      {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
      {EFI_ERROR_BIT | 28, "EFI_END_OF_MEDIA"},
      {EFI_ERROR_BIT | 29, "(none)"}, // the two codes UEFI leaves out
      {EFI_ERROR_BIT | 30, "(none)"},
      {EFI_ERROR_BIT | 31, "EFI_END_OF_FILE"},
      {EFI_ERROR_BIT | 33, "EFI_COMPROMISED_DATA"},
      {EFI_ERROR_BIT | 34, "(none)"},
      {EFI_NOT_AVAILABLE_YET, "EFI_NOT_AVAILABLE_YET"},
      {EFI_ERROR_BIT, "(none)"},
      {1, "EFI_WARN_UNKNOWN_GLYPH"},
      {6, "EFI_WARN_FILE_SYSTEM"},
      {7, "(none)"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Status);
    EXPECT_EQ(Or(FirmwareStatusName(Case.Status)), Case.Name);
  }
}

TEST(PlatformFirmwareNames, GuidsPoolAndGcdTypes) {
  EXPECT_EQ(Or(FirmwareGuidName(gPcdProtocolGuid)), "gPcdProtocolGuid");
  EXPECT_EQ(Or(FirmwareGuidName(gEfiCpuArchProtocolGuid)), "gEfiCpuArchProtocolGuid");
  EXPECT_EQ(Or(FirmwareGuidName(gBoardPolicyDxeFileGuid)), "gBoardPolicyDxeFileGuid");
  // A copy, so that the flipped bit does not reach the shared GUID.
  EFI_GUID Near = gPcdProtocolGuid;
  Near.Data4[7] ^= 1; // the last byte counts too
  EXPECT_EQ(Or(FirmwareGuidName(Near)), "(none)");

  // 14 is the last named type and 15 the first without a name. 0x80000000 would turn negative if
  // the type were used as a signed index.
  const struct {
    UINT32 Type;
    const char *Name;
  } Pools[] = {{0, "EfiReservedMemoryType"},
               {4, "EfiBootServicesData"},
               {14, "EfiPersistentMemory"},
               {15, "(none)"},
               {0x80000000u, "(none)"}};
  for (const auto &Case : Pools) {
    SCOPED_TRACE(Case.Type);
    EXPECT_EQ(Or(FirmwarePoolTypeName(Case.Type)), Case.Name);
  }
  EXPECT_EQ(Or(FirmwareGcdTypeName(EfiGcdMemoryTypeMemoryMappedIo)), "MemoryMappedIo");
  // The last named GCD type; 7 on the next line is the first past it.
  EXPECT_EQ(Or(FirmwareGcdTypeName(6)), "Unaccepted");
  EXPECT_EQ(Or(FirmwareGcdTypeName(7)), "(none)");
}

} // namespace
