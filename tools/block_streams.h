// Standard input and output in large blocks for the batch converters: one
// read or write call per block, never one stream call per character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tools {

// Output collected in memory and written to a descriptor a block at a time.
class BlockWriter {
public:
  explicit BlockWriter(int Descriptor) : Descriptor_(Descriptor) {}
  ~BlockWriter() { Flush(); }
  BlockWriter(const BlockWriter &) = delete;
  BlockWriter &operator=(const BlockWriter &) = delete;

  // Where to append; call Wrote() after appending.
  std::string &Buffer() { return Pending_; }
  void Wrote() {
    if (Pending_.size() >= BlockSize) Flush();
  }
  void Write(std::string_view Bytes) {
    Pending_.append(Bytes);
    Wrote();
  }
  // Writes all that is pending; false once any write has failed.
  bool Flush();
  bool Failed() const { return Failed_; }

  static constexpr size_t BlockSize = 64 * 1024;

private:
  int Descriptor_;
  bool Failed_ = false;
  std::string Pending_;
};

// Lines of a descriptor, read a block at a time. Before each read that may
// wait, the writer given is flushed, so that a program feeding lines one at
// a time still gets each answer.
class LineReader {
public:
  LineReader(int Descriptor, BlockWriter *FlushFirst)
      : Descriptor_(Descriptor), FlushFirst_(FlushFirst) {}

  // The next line without its line feed (a trailing CR stays); valid until
  // the next call. False at the end of the input or on a read error.
  bool Next(std::string_view &Line);
  bool Failed() const { return Failed_; }

private:
  bool Fill();

  int Descriptor_;
  BlockWriter *FlushFirst_;
  bool Failed_ = false;
  bool AtEnd_ = false;
  std::string Buffer_;
  size_t Start_ = 0; // first byte not yet returned
};

} // namespace tools
