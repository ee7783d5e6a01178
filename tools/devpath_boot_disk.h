// A partition of a disk or disk image as its table describes it, read with
// libblkid, for the hard drive node of a boot entry.
#pragma once

#include <cstdint>
#include <string>

namespace devpath {

enum class TableKind { Gpt, Mbr };

struct DiskPartition {
  unsigned Number = 0;
  TableKind Kind = TableKind::Gpt;
  std::string Signature; // the partition's GUID, or the MBR disk signature as 0x...
  uint64_t Start = 0;    // in the disk's logical blocks
  uint64_t Size = 0;
};

// SectorSize 0: the device's own logical block size, 512 for an image file.
[[nodiscard]] bool ReadPartition(const std::string &Disk, unsigned Number, unsigned SectorSize,
                                 DiskPartition &Found, std::string &Reason);

// HD(N,GPT|MBR,SIGNATURE,0xSTART,0xSIZE)
std::string HardDriveText(const DiskPartition &Partition);

} // namespace devpath
