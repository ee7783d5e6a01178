/*
 * Keeps EFI variables as files in one directory, with the attribute bytes ahead of the data. Open
 * has to succeed first: it records the directory and whether statfs reports efivarfs there, and
 * the other calls build their paths from that directory. Write lifts a file's immutable flag,
 * stores the bytes in place on efivarfs or through a temporary file and a rename elsewhere, then
 * puts back a flag it had lifted. Remove lifts the flag too, and restores it only when the unlink
 * fails.
 */
#include "tools/devpath_boot_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/devpath_load_option.h"

namespace devpath {
namespace {

constexpr const char *DefaultDir = "/sys/firmware/efi/efivars";
constexpr long EfivarfsMagic = 0xde5e81e4;
// Larger than any variable a boot entry needs; a device is refused by it.
constexpr size_t VariableCap = 1u << 20;

// Reads errno, so it has to run before any call that may change it, such as the close that follows
// in the callers below.
std::string Failed(const std::string &What, const std::string &Path) {
  return What + " " + Path + ": " + std::strerror(errno);
}

// The file's immutable flag: true when it was set (and is now clear). A
// file system without the flags (ENOTTY) has none to clear.
bool ClearImmutable(const std::string &Path, bool &WasSet, std::string &Reason) {
  WasSet = false;
  // Read access is enough for the flag ioctls, and an immutable file could not be opened for
  // writing. O_NONBLOCK keeps the open from hanging on a FIFO.
  int File = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (File < 0) {
    // A variable that does not exist yet has no flag, so Write can go on to create it.
    if (errno == ENOENT) return true;
    Reason = Failed("cannot open", Path);
    return false;
  }
  int Flags = 0;
  bool Done = true;
  if (ioctl(File, FS_IOC_GETFLAGS, &Flags) != 0) {
    Done = errno == ENOTTY;
    if (!Done) Reason = Failed("cannot read the flags of", Path);
  } else if ((Flags & FS_IMMUTABLE_FL) != 0) {
    Flags &= ~FS_IMMUTABLE_FL;
    Done = ioctl(File, FS_IOC_SETFLAGS, &Flags) == 0;
    // True only after the flag was really cleared, so the callers never set a flag that the file
    // did not have.
    WasSet = Done;
    if (!Done) Reason = Failed("cannot clear the immutable flag of", Path);
  }
  close(File);
  return Done;
}

// Puts the flag back; a failure leaves a writable variable, which is reported.
bool SetImmutable(const std::string &Path, std::string &Reason) {
  int File = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int Flags = 0;
  // The ioctl sets the whole flag word, so the current flags are read again and the one bit added.
  // After a rename the path names a new file with flags of its own.
  bool Done = File >= 0 && ioctl(File, FS_IOC_GETFLAGS, &Flags) == 0;
  if (Done) {
    Flags |= FS_IMMUTABLE_FL;
    Done = ioctl(File, FS_IOC_SETFLAGS, &Flags) == 0;
  }
  if (!Done) Reason = Failed("written, but cannot set the immutable flag again on", Path);
  if (File >= 0) close(File);
  return Done;
}

bool WriteOnce(int File, const std::vector<uint8_t> &Bytes) {
  // A short write counts as failure and is not continued: efivarfs would take the remaining bytes
  // as another complete value, with its first four bytes as attributes.
  ssize_t Wrote = write(File, Bytes.data(), Bytes.size());
  return Wrote >= 0 && static_cast<size_t>(Wrote) == Bytes.size();
}

std::vector<uint8_t> FileBytes(const Variable &Value) {
  std::vector<uint8_t> Bytes(4);
  // Copied in host byte order: on a little-endian machine attributes 7 and data 01 00 become 07 00
  // 00 00 01 00.
  std::memcpy(Bytes.data(), &Value.Attributes, 4);
  Bytes.insert(Bytes.end(), Value.Data.begin(), Value.Data.end());
  return Bytes;
}

// efivarfs takes the variable in one write to its file.
bool WriteInPlace(const std::string &Path, const std::vector<uint8_t> &Bytes, std::string &Reason) {
  int File = open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (File < 0) {
    Reason = Failed("cannot write", Path);
    return false;
  }
  bool Wrote = WriteOnce(File, Bytes);
  if (!Wrote) Reason = Failed("cannot write", Path);
  return close(File) == 0 && Wrote;
}

bool WriteAndRename(const std::string &Path, const std::vector<uint8_t> &Bytes,
                    std::string &Reason) {
  const size_t Slash = Path.find_last_of('/');
  // The temporary file lies in the same directory because rename cannot cross file systems. For
  // /d/NAME the template is /d/.NAME.XXXXXX.
  std::string Temporary = Path.substr(0, Slash + 1) + "." + Path.substr(Slash + 1) + ".XXXXXX";
  int File = mkstemp(Temporary.data());
  if (File < 0) {
    Reason = Failed("cannot write a new file in", Path.substr(0, Slash));
    return false;
  }
  // mkstemp creates the file with mode 0600, hence the fchmod. The fsync comes before the rename,
  // so that after a crash the final name does not stand for data that never reached the disk.
  bool Done = fchmod(File, 0644) == 0 && WriteOnce(File, Bytes) && fsync(File) == 0;
  if (!Done) Reason = Failed("cannot write", Temporary);
  // close stands first so that it runs even after a failed write; its own failure also stops the
  // rename.
  Done = close(File) == 0 && Done;
  if (Done && rename(Temporary.c_str(), Path.c_str()) != 0) {
    Reason = Failed("cannot rename the new file over", Path);
    Done = false;
  }
  if (!Done) unlink(Temporary.c_str());
  return Done;
}

} // namespace

std::string EfivarStore::Choose(const std::string &Dir) {
  if (!Dir.empty()) return Dir;
  const char *FromEnvironment = std::getenv("EFIVARFS_PATH");
  // An environment variable that is set but empty counts as unset.
  if (FromEnvironment != nullptr && *FromEnvironment != 0) return FromEnvironment;
  return DefaultDir;
}

bool EfivarStore::Open(const std::string &Dir, std::string &Reason) {
  // Opened only to prove that the directory exists and can be listed. On failure the store keeps
  // its earlier directory.
  DIR *Listing = opendir(Dir.c_str());
  if (Listing == nullptr) {
    Reason = Failed("cannot read the efivars directory", Dir);
    return false;
  }
  closedir(Listing);
  struct statfs Info;
  // A failing statfs is no error here: the directory is then treated as a plain one.
  Efivarfs_ = statfs(Dir.c_str(), &Info) == 0 && static_cast<long>(Info.f_type) == EfivarfsMagic;
  Dir_ = Dir;
  return true;
}

std::string EfivarStore::PathOf(const std::string &Name) const {
  return Dir_ + "/" + Name + GlobalVariableSuffix;
}

ReadResult EfivarStore::Read(const std::string &Name, Variable &Value, std::string &Reason) const {
  const std::string Path = PathOf(Name);
  int File = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (File < 0) {
    if (errno == ENOENT) return ReadResult::Missing;
    Reason = Failed("cannot read", Path);
    return ReadResult::Unreadable;
  }
  // One byte more than the cap, so that an oversized file shows without being read to its end:
  // 1048576 bytes pass, 1048577 are refused.
  std::vector<uint8_t> Bytes(VariableCap + 1);
  size_t Have = 0;
  ssize_t Got;
  while (Have < Bytes.size() && (Got = read(File, Bytes.data() + Have, Bytes.size() - Have)) > 0)
    Have += static_cast<size_t>(Got);
  // With a full buffer the last read succeeded, so Got matters only below that size. errno is
  // saved because close may change it.
  const int ReadError = Have < Bytes.size() && Got < 0 ? errno : 0;
  close(File);
  if (ReadError != 0) {
    errno = ReadError;
    Reason = Failed("cannot read", Path);
    return ReadResult::Unreadable;
  }
  // Exactly 4 bytes are a variable with empty data.
  if (Have > VariableCap || Have < 4) {
    Reason = Name + ": " + std::to_string(Have) + " bytes: " +
             (Have < 4 ? "no 4-byte variable attributes at offset 0" : "too large for a variable");
    return ReadResult::Unreadable;
  }
  std::memcpy(&Value.Attributes, Bytes.data(), 4);
  Value.Data.assign(Bytes.begin() + 4, Bytes.begin() + static_cast<long>(Have));
  return ReadResult::Found;
}

bool EfivarStore::Names(std::vector<std::string> &Found, std::string &Reason) const {
  DIR *Listing = opendir(Dir_.c_str());
  if (Listing == nullptr) {
    Reason = Failed("cannot read the efivars directory", Dir_);
    return false;
  }
  const size_t SuffixLength = std::strlen(GlobalVariableSuffix);
  Found.clear();
  while (const dirent *Entry = readdir(Listing)) {
    const std::string File = Entry->d_name;
    // A temporary file left behind by WriteAndRename fails both tests: it starts with a dot, and
    // six more characters follow the suffix.
    if (File[0] != '.' && IsEfivarfsGlobalVariable(File))
      Found.push_back(File.substr(0, File.size() - SuffixLength));
  }
  closedir(Listing);
  std::sort(Found.begin(), Found.end());
  return true;
}

bool EfivarStore::Write(const std::string &Name, const Variable &Value, std::string &Reason) const {
  const std::string Path = PathOf(Name);
  bool WasImmutable = false;
  // This must come first, since an immutable file can be neither opened for writing nor replaced
  // by a rename. When it fails, nothing is written.
  if (!ClearImmutable(Path, WasImmutable, Reason)) return false;
  const std::vector<uint8_t> Bytes = FileBytes(Value);
  bool Done = Efivarfs_ ? WriteInPlace(Path, Bytes, Reason) : WriteAndRename(Path, Bytes, Reason);
  // Set again on the old file when the write failed, on the new one when not.
  if (WasImmutable) {
    std::string Ignored;
    // After a failed write its own reason is kept. After a good one, a flag that cannot be set
    // again still gives false, although the new value is in place.
    if (!SetImmutable(Path, Done ? Reason : Ignored)) return false;
  }
  return Done;
}

bool EfivarStore::Remove(const std::string &Name, std::string &Reason) const {
  const std::string Path = PathOf(Name);
  bool WasImmutable = false;
  if (!ClearImmutable(Path, WasImmutable, Reason)) return false;
  // Deleting a variable that does not exist ends in false, with the reason from unlink.
  if (unlink(Path.c_str()) == 0) return true;
  Reason = Failed("cannot delete", Path);
  if (WasImmutable) {
    std::string Ignored;
    (void)SetImmutable(Path, Ignored);
  }
  return false;
}

} // namespace devpath
