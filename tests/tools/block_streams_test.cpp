// Standard input and output in blocks: every line comes back as it was,
// wherever the block boundaries fall, and output is written whole.
#include "tools/block_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Checks the line reader and the block writer on real descriptors: temporary files where the data
// must survive, a directory where reading fails and /dev/full where writing fails. ReadLines puts
// the given bytes in a file and reads them back through a LineReader, so a case is just contents
// and the lines expected from them.
std::vector<std::string> ReadLines(const std::string &Contents) {
  const std::string Name = ::testing::TempDir() + "block_streams_input.txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading.
  std::ofstream(Name, std::ios::binary) << Contents;
  const int Descriptor = open(Name.c_str(), O_RDONLY);
  EXPECT_GE(Descriptor, 0);
  tools::LineReader Reader(Descriptor, nullptr);
  std::vector<std::string> Lines;
  // Each view is copied into a string of its own, so the result does not depend on how long the
  // reader keeps the bytes behind it.
  for (std::string_view Line; Reader.Next(Line);)
    Lines.emplace_back(Line);
  EXPECT_FALSE(Reader.Failed());
  close(Descriptor);
  return Lines;
}

TEST(BlockStreams, LineReaderGivesEveryLineAsItWas) {
  const std::string Long(200000, 'x');        // across several blocks
  const std::string Edge(64 * 1024 - 1, 'y'); // its line feed is a block's last byte
  // The NUL case passes its lengths, 4 and 3, because a string made from a bare literal would end
  // at the NUL.
  struct Case {
    const char *Name;
    std::string Contents;
    std::vector<std::string> Lines;
  } Cases[] = {
      {"empty", "", {}},
      {"one empty line", "\n", {""}},
      {"no final line feed", "a\nb", {"a", "b"}},
      {"carriage returns stay", "a\r\n\r\n", {"a\r", "\r"}},
      {"a NUL byte stays", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {"a line longer than a block", "a\n" + Long + "\nb\n", {"a", Long, "b"}},
      {"a line feed at a block's end", Edge + "\nz\n", {Edge, "z"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(ReadLines(C.Contents), C.Lines);
  }
}

TEST(BlockStreams, AReadErrorIsNotAnEnd) {
  // A directory can be opened for reading, but read() on it fails, which gives an error without
  // any data before it.
  const int Directory = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(Directory, 0);
  tools::LineReader Reader(Directory, nullptr);
  std::string_view Line;
  EXPECT_FALSE(Reader.Next(Line));
  EXPECT_TRUE(Reader.Failed());
  close(Directory);
}

TEST(BlockStreams, WriterWritesAllOrReportsTheFailure) {
  const std::string Name = ::testing::TempDir() + "block_streams_output.txt";
  std::string Want;
  {
    const int Descriptor = open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(Descriptor, 0);
    tools::BlockWriter Writer(Descriptor);
    // The 20000 lines make 208890 bytes, more than three times 64 KiB.
    for (int Index = 0; Index < 20000; Index++) {
      const std::string Line = "line " + std::to_string(Index) + "\n";
      Writer.Write(Line);
      Want += Line;
    }
    // The flush must come before the close, since whatever the writer still holds needs the open
    // descriptor.
    EXPECT_TRUE(Writer.Flush());
    close(Descriptor);
  }
  std::ifstream In(Name, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()),
            Want);

  // Opening /dev/full succeeds and each write to it fails for lack of space, so the loss must show
  // by the flush at the latest.
  const int Full = open("/dev/full", O_WRONLY);
  ASSERT_GE(Full, 0);
  tools::BlockWriter Writer(Full);
  Writer.Write("lost\n");
  EXPECT_FALSE(Writer.Flush());
  EXPECT_TRUE(Writer.Failed());
  close(Full);
}

} // namespace
