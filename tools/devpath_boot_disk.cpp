/*
 * Reads one partition's position and identity from a GPT or MBR table through libblkid and packs
 * them into a hard drive device path node. ReadPartition decides which block sizes to try,
 * ReadWithBlockSize sets up one probe for each try, and Describe copies what libblkid found into a
 * DiskPartition. HardDriveNode works from that DiskPartition alone, so it must be filled first.
 * The reading functions explain a failure in Reason, while HardDriveNode only returns false.
 */
#include "tools/devpath_boot_disk.h"

#include <blkid/blkid.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/text_parse.h"
#include "devicepath/parsers/media_bbs_layouts.h"

namespace devpath {
namespace {

// ReadPartition recognises this failure by comparing the whole Reason with Disk plus this text, so
// nothing may be added to the message where it is set.
constexpr const char *NoTable = ": no partition table found";

// Frees the probe on each return path. The partition list and its entries belong to the probe, so
// they may be used only while it lives.
struct ProbeFree {
  void operator()(blkid_probe Probe) const { blkid_free_probe(Probe); }
};
using Probe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree>;

constexpr UINT8 SignatureTypeNone = 0x00;

// libblkid gives the MBR disk signature as 8 hex digits.
uint32_t MbrSignature(const char *Id) {
  // No identifier gives 0, which HardDriveNode treats as no signature.
  return Id == nullptr ? 0 : static_cast<uint32_t>(std::strtoul(Id, nullptr, 16));
}

bool Describe(blkid_probe Source, blkid_partlist List, unsigned Number, DiskPartition &Found,
              std::string &Reason) {
  blkid_parttable Table = blkid_partlist_get_table(List);
  const char *Type = Table != nullptr ? blkid_parttable_get_type(Table) : nullptr;
  if (Type == nullptr || (std::strcmp(Type, "gpt") != 0 && std::strcmp(Type, "dos") != 0)) {
    Reason = std::string("a partition table of type ") + (Type ? Type : "(none)") +
             ", neither GPT nor MBR";
    return false;
  }
  // Looks up by partition number, not by position: in a table with partitions 1 and 3, asking for
  // 2 fails.
  blkid_partition Entry = blkid_partlist_get_partition_by_partno(List, static_cast<int>(Number));
  if (Entry == nullptr) {
    Reason = "no partition " + std::to_string(Number) + " in its " +
             (std::strcmp(Type, "gpt") == 0 ? "GPT" : "MBR") + " partition table";
    return false;
  }
  // libblkid counts in 512-byte sectors whatever the disk's block size.
  const uint64_t PerBlock = blkid_probe_get_sectorsize(Source) / 512;
  Found.Number = Number;
  // The node wants logical blocks. With 4096-byte blocks PerBlock is 8, so a start of 2048 sectors
  // becomes block 256; with 512-byte blocks PerBlock is 1 and nothing changes.
  Found.Start = static_cast<uint64_t>(blkid_partition_get_start(Entry)) / PerBlock;
  Found.Size = static_cast<uint64_t>(blkid_partition_get_size(Entry)) / PerBlock;
  if (std::strcmp(Type, "gpt") == 0) {
    const char *Guid = blkid_partition_get_uuid(Entry);
    Found.Kind = TableKind::Gpt;
    Found.Guid = Guid != nullptr ? Guid : "";
  } else {
    Found.Kind = TableKind::Mbr;
    Found.DiskSignature = MbrSignature(blkid_parttable_get_id(Table));
  }
  if (Found.Kind == TableKind::Gpt && Found.Guid.empty()) {
    Reason = "partition " + std::to_string(Number) + " has no GUID";
    return false;
  }
  return true;
}

bool ReadWithBlockSize(const std::string &Disk, unsigned Number, unsigned SectorSize,
                       DiskPartition &Found, std::string &Reason) {
  Probe Source(blkid_new_probe_from_filename(Disk.c_str()));
  if (Source == nullptr) {
    Reason = Disk + ": cannot open the disk: " + std::strerror(errno);
    return false;
  }
  // The block size has to be set before the probing below, as it decides where the GPT header is
  // looked for. 0 keeps the size libblkid finds itself.
  if (SectorSize != 0 && blkid_probe_set_sectorsize(Source.get(), SectorSize) != 0) {
    Reason = Disk + ": cannot use a block size of " + std::to_string(SectorSize);
    return false;
  }
  // Only the partition table is wanted, so the search for file systems, which libblkid does by
  // default, is turned off.
  blkid_probe_enable_superblocks(Source.get(), 0);
  blkid_probe_enable_partitions(Source.get(), 1);
  blkid_probe_set_partitions_flags(Source.get(), BLKID_PARTS_ENTRY_DETAILS);
  blkid_partlist List = blkid_probe_get_partitions(Source.get());
  if (List == nullptr || blkid_partlist_get_table(List) == nullptr) {
    Reason = Disk + NoTable;
    return false;
  }
  if (!Describe(Source.get(), List, Number, Found, Reason)) {
    Reason = Disk + ": " + Reason;
    return false;
  }
  return true;
}

} // namespace

bool ReadPartition(const std::string &Disk, unsigned Number, unsigned SectorSize,
                   DiskPartition &Found, std::string &Reason) {
  if (ReadWithBlockSize(Disk, Number, SectorSize, Found, Reason)) return true;
  // A second try is made only when the caller named no block size and the first found no table at
  // all. Any other failure, such as a missing partition, is final.
  if (SectorSize != 0 || Reason != Disk + NoTable) return false;
  // An image file has no block size of its own: a GPT made for 4096-byte
  // blocks has its header at 4096, where a 512-byte read does not look.
  struct stat Info;
  // A block device reports its own block size, so the retry is for regular files only.
  if (stat(Disk.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) return false;
  std::string Retry;
  if (ReadWithBlockSize(Disk, Number, 4096, Found, Retry)) return true;
  // The second reason is kept only if it says more than "no table", for example that the table
  // found with 4096-byte blocks lacks the partition.
  if (Retry != Disk + NoTable) Reason = Retry;
  return false;
}

bool HardDriveNode(const DiskPartition &Partition, std::vector<uint8_t> &Node) {
  // Starts as all zero because the node may be compared byte for byte: an MBR signature fills only
  // 4 of the 16 signature bytes, and the rest must be 0.
  HARDDRIVE_DEVICE_PATH Hd = {};
  Hd.Header.Type = MEDIA_DEVICE_PATH;
  Hd.Header.SubType = MEDIA_HARDDRIVE_DP;
  // The node is 42 bytes long, so the low length byte holds it and the high one stays 0.
  Hd.Header.Length[0] = static_cast<UINT8>(sizeof(Hd));
  Hd.PartitionNumber = Partition.Number;
  Hd.PartitionStart = Partition.Start;
  Hd.PartitionSize = Partition.Size;
  if (Partition.Kind == TableKind::Gpt) {
    // Widening char by char is enough, as a GUID's text is plain ASCII.
    const std::u16string Guid(Partition.Guid.begin(), Partition.Guid.end());
    EFI_GUID Parsed;
    if (EFI_ERROR(ParseGuid(Guid.c_str(), &Parsed))) return false;
    std::memcpy(Hd.Signature, &Parsed, sizeof(Parsed));
    Hd.MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    Hd.SignatureType = SIGNATURE_TYPE_GUID;
  } else {
    std::memcpy(Hd.Signature, &Partition.DiskSignature, sizeof(Partition.DiskSignature));
    Hd.MBRType = MBR_TYPE_PCAT;
    Hd.SignatureType = Partition.DiskSignature != 0 ? SIGNATURE_TYPE_MBR : SignatureTypeNone;
  }
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(&Hd);
  Node.assign(Bytes, Bytes + sizeof(Hd));
  return true;
}

} // namespace devpath
