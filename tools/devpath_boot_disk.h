// A partition of a disk or disk image as its table describes it, read with
// libblkid, for the hard drive node of a boot entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devpath {

enum class TableKind { Gpt, Mbr };

struct DiskPartition {
  unsigned Number = 0;
  TableKind Kind = TableKind::Gpt;
  std::string Guid;           // GPT: the partition's GUID
  uint32_t DiskSignature = 0; // MBR: the disk signature, 0 for none
  uint64_t Start = 0;         // in the disk's logical blocks
  uint64_t Size = 0;
};

// SectorSize 0: the device's own logical block size, 512 for an image file.
[[nodiscard]] bool ReadPartition(const std::string &Disk, unsigned Number, unsigned SectorSize,
                                 DiskPartition &Found, std::string &Reason);

// The hard drive node of the partition, as firmware makes it: an MBR disk
// whose signature is 0 has none (signature type 0), which is how a boot
// manager that compares the node byte for byte finds the partition. False
// for a GUID that does not parse.
[[nodiscard]] bool HardDriveNode(const DiskPartition &Partition, std::vector<uint8_t> &Node);

} // namespace devpath
