/*
 * Tries the capped file reader on regular files around the cap and on paths it must refuse, then
 * the image loader on devices and a directory. The files and the pipe are made in the temporary
 * directory; the other paths come from Linux's /dev and /proc. A refusal must be one line naming
 * the path, and must not wait on a pipe.
 */
#include "sim/bounded_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/pe_loader.h"

namespace {

// The stream is a temporary, so the file is closed and has its full size before the path is
// returned.
std::string WriteScratch(const std::string &Name, size_t Size) {
  const std::string Path = ::testing::TempDir() + Name;
  std::ofstream(Path, std::ios::binary) << std::string(Size, 'z');
  return Path;
}

TEST(BoundedRead, ReadsRegularFilesUpToTheCapAndRefusesEverythingElse) {
  const std::string Fifo = ::testing::TempDir() + "bounded_read_fifo";
  // A pipe left by an earlier run would make mkfifo fail, so it is removed first.
  unlink(Fifo.c_str());
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  struct Case {
    std::string Path;
    size_t Cap;
    const char *Message; // null: read, Size bytes
    size_t Size;
  } Cases[] = {
      {WriteScratch("bounded_read_16", 16), 16, nullptr, 16},
      {WriteScratch("bounded_read_0", 0), 16, nullptr, 0},
      {WriteScratch("bounded_read_17", 17), 16, "is larger than the 16 bytes allowed", 0},
      {WriteScratch("bounded_read_2m", 2u << 20), 1u << 20, "larger than the 1 MiB allowed", 0},
      {::testing::TempDir(), 1u << 20, "is a directory", 0},
      {"/dev/zero", 1u << 20, "is a device", 0},
      {Fifo, 1u << 20, "is a pipe", 0}, // no writer: must not wait for one
      {"/nonexistent/file", 16, "cannot open input '/nonexistent/file'", 0},
      // A regular file that no one may read, whoever runs the test.
      {"/proc/self/mem", 1u << 20, "cannot read input '/proc/self/mem'", 0},
      // Sized 0 by stat, but holds more than the cap.
      {"/proc/self/maps", 8, "is larger than the 8 bytes allowed", 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Path);
    // Starts with three bytes, so the reader has to replace the content: the empty file must leave
    // an empty vector, not these.
    std::vector<uint8_t> Bytes{1, 2, 3};
    std::string Error;
    const bool Read = sim::ReadBoundedFile(C.Path, C.Cap, "input", &Bytes, &Error);
    if (C.Message == nullptr) {
      EXPECT_TRUE(Read) << Error;
      EXPECT_EQ(Bytes, std::vector<uint8_t>(C.Size, 'z'));
    } else {
      EXPECT_FALSE(Read);
      EXPECT_NE(Error.find(C.Message), std::string::npos) << Error;
      EXPECT_EQ(Error.find('\n'), std::string::npos) << Error;
      EXPECT_NE(Error.find(C.Path), std::string::npos) << Error;
    }
  }
  unlink(Fifo.c_str());
}

TEST(BoundedRead, TheImageLoaderRefusesDevicesAndDirectoriesBeforeReading) {
  for (const char *Path : {"/dev/zero", "/", "/dev/null"}) {
    SCOPED_TRACE(Path);
    std::string Error;
    // /dev/null is refused too, although reading it would simply give no bytes.
    EXPECT_EQ(sim::LoadedImage::LoadFile(Path, &Error), nullptr);
    EXPECT_NE(Error.find(std::string("image '") + Path + "'"), std::string::npos) << Error;
  }
}

} // namespace
