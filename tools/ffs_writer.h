// Writer of PI firmware storage: sections, FFS files and a firmware volume of
// erase polarity 1, and the driver's own file built from its image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/firmware_services.h"
#include "uefi/pi_firmware_volume.h"

namespace fvtools {

using Bytes = std::vector<uint8_t>;

// One section: its header (the extended form when the size needs it) and body.
Bytes BuildSection(EFI_SECTION_TYPE Type, const Bytes &Body);
Bytes Ucs2Body(const std::u16string &Text); // with its terminator
Bytes VersionBody(uint16_t BuildNumber, const std::u16string &Version);

struct DepexStep {
  EFI_DEP_OPCODE Opcode;
  const EFI_GUID *Guid; // PUSH, BEFORE, AFTER
};
Bytes DepexBody(const DepexStep *Steps, size_t Count);

struct FileOptions {
  bool ComputedChecksum = false; // FFS_ATTRIB_CHECKSUM and a data checksum, else 0xAA
  bool ErasePolarity = true;     // how the state byte is written
};

// An FFS file of the sections given, each placed 4-byte aligned from the
// file's start (padded with 0). Empty when the file would not fit 24 bits.
Bytes BuildFfsFile(const EFI_GUID &Name, EFI_FV_FILETYPE Type, const std::vector<Bytes> &Sections,
                   const FileOptions &Options = FileOptions());

// A volume of FFS2, erase polarity 1, BlockSize blocks, holding the files
// 8-byte aligned; the rest of the last block is erased (0xFF).
Bytes BuildFirmwareVolume(const std::vector<Bytes> &Files, uint32_t BlockSize = 0x1000);

// The driver's DEPEX: the PCD protocol, the variable and the CPU architectural
// protocols, all three.
Bytes BoardPolicyDepex();
constexpr uint16_t BoardPolicyBuildNumber = 1;
constexpr char16_t BoardPolicyVersion[] = u"1.0";
constexpr char16_t BoardPolicyUiName[] = u"BoardPolicyDxe";
// BoardPolicyDxe.ffs around the image: DEPEX, PE32, USER_INTERFACE, VERSION.
Bytes BoardPolicyFfs(const Bytes &Image);

} // namespace fvtools
