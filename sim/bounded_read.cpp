/*
 * Reads a whole regular file into memory under a byte cap, and explains each refusal in a text
 * that names the file.
 */
#include "sim/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {
namespace {

bool Fail(std::string *Error, const std::string &Text) {
  *Error = Text;
  return false;
}

std::string KindOf(mode_t Mode) {
  if (S_ISDIR(Mode)) return "a directory";
  if (S_ISCHR(Mode) || S_ISBLK(Mode)) return "a device";
  if (S_ISFIFO(Mode)) return "a pipe";
  if (S_ISSOCK(Mode)) return "a socket";
  return "not a regular file";
}

std::string CapText(size_t Cap) {
  // Whole multiples of 1 MiB are shortened: 2097152 gives "2 MiB", while 1572864 stays "1572864
  // bytes".
  if (Cap % (1u << 20) == 0) return std::to_string(Cap >> 20) + " MiB";
  return std::to_string(Cap) + " bytes";
}

// Closes the descriptor on each return path of ReadBoundedFile; a failed open leaves a negative
// value, which is not closed.
class Descriptor {
public:
  explicit Descriptor(int Fd) : Fd_(Fd) {}
  ~Descriptor() {
    if (Fd_ >= 0) close(Fd_);
  }
  int Get() const { return Fd_; }

private:
  int Fd_;
};

} // namespace

// Bytes is valid only after true: a failed read can leave part of the file in it. Error is written
// only on failure.
bool ReadBoundedFile(const std::string &Path, size_t Cap, const std::string &What,
                     std::vector<uint8_t> *Bytes, std::string *Error) {
  Bytes->clear();
  const std::string Name = What + " '" + Path + "'";
  // Non-blocking, so that opening a pipe without a writer does not wait.
  const Descriptor Fd(open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (Fd.Get() < 0) return Fail(Error, "cannot open " + Name + ": " + std::strerror(errno));
  struct stat Status;
  if (fstat(Fd.Get(), &Status) != 0)
    return Fail(Error, "cannot examine " + Name + ": " + std::strerror(errno));
  if (!S_ISREG(Status.st_mode)) return Fail(Error, Name + " is " + KindOf(Status.st_mode));
  if (static_cast<uint64_t>(Status.st_size) > Cap)
    return Fail(Error, Name + " is larger than the " + CapText(Cap) + " allowed");
  // One byte more than the cap shows a file that grew after fstat.
  Bytes->resize(static_cast<size_t>(Status.st_size) + 1);
  size_t Got = 0;
  while (Got < Bytes->size()) {
    const ssize_t Now = read(Fd.Get(), Bytes->data() + Got, Bytes->size() - Got);
    if (Now < 0 && errno == EINTR) continue;
    if (Now < 0) return Fail(Error, "cannot read " + Name + ": " + std::strerror(errno));
    // The usual end: a 5-byte file gets a 6-byte buffer, reads 5, then 0.
    if (Now == 0) break;
    Got += static_cast<size_t>(Now);
    if (Got > Cap) return Fail(Error, Name + " is larger than the " + CapText(Cap) + " allowed");
    // Doubles up to one byte past the cap. With a Cap of 100, a 10-byte file that keeps growing
    // gets 11, 22, 44, 88, then 101 bytes, and filling the last is refused above.
    if (Got == Bytes->size()) Bytes->resize(std::min(Cap + 1, Bytes->size() * 2));
  }
  Bytes->resize(Got);
  return true;
}

} // namespace sim
