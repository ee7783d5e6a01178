#include "tools/devpath_boot_disk.h"

#include <blkid/blkid.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace devpath {
namespace {

constexpr const char *NoTable = ": no partition table found";

struct ProbeFree {
  void operator()(blkid_probe Probe) const { blkid_free_probe(Probe); }
};
using Probe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree>;

std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Value));
  return Text;
}

// libblkid gives the MBR disk signature as 8 hex digits.
std::string MbrSignature(const char *Id) {
  if (Id == nullptr || *Id == 0) return "0x0";
  return Hex(std::strtoull(Id, nullptr, 16));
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
  blkid_partition Entry = blkid_partlist_get_partition_by_partno(List, static_cast<int>(Number));
  if (Entry == nullptr) {
    Reason = "no partition " + std::to_string(Number) + " in its " +
             (std::strcmp(Type, "gpt") == 0 ? "GPT" : "MBR") + " partition table";
    return false;
  }
  // libblkid counts in 512-byte sectors whatever the disk's block size.
  const uint64_t PerBlock = blkid_probe_get_sectorsize(Source) / 512;
  Found.Number = Number;
  Found.Start = static_cast<uint64_t>(blkid_partition_get_start(Entry)) / PerBlock;
  Found.Size = static_cast<uint64_t>(blkid_partition_get_size(Entry)) / PerBlock;
  if (std::strcmp(Type, "gpt") == 0) {
    const char *Guid = blkid_partition_get_uuid(Entry);
    Found.Kind = TableKind::Gpt;
    Found.Signature = Guid != nullptr ? Guid : "";
  } else {
    Found.Kind = TableKind::Mbr;
    Found.Signature = MbrSignature(blkid_parttable_get_id(Table));
  }
  if (Found.Kind == TableKind::Gpt && Found.Signature.empty()) {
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
  if (SectorSize != 0 && blkid_probe_set_sectorsize(Source.get(), SectorSize) != 0) {
    Reason = Disk + ": cannot use a block size of " + std::to_string(SectorSize);
    return false;
  }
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
  if (SectorSize != 0 || Reason != Disk + NoTable) return false;
  // An image file has no block size of its own: a GPT made for 4096-byte
  // blocks has its header at 4096, where a 512-byte read does not look.
  struct stat Info;
  if (stat(Disk.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) return false;
  std::string Retry;
  if (ReadWithBlockSize(Disk, Number, 4096, Found, Retry)) return true;
  if (Retry != Disk + NoTable) Reason = Retry;
  return false;
}

std::string HardDriveText(const DiskPartition &Partition) {
  return "HD(" + std::to_string(Partition.Number) + "," +
         (Partition.Kind == TableKind::Gpt ? "GPT" : "MBR") + "," + Partition.Signature + "," +
         Hex(Partition.Start) + "," + Hex(Partition.Size) + ")";
}

} // namespace devpath
