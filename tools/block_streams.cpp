/*
 * Buffers output to a descriptor and splits a descriptor's input into lines, over POSIX write and
 * read. Next searches the bytes held and calls Fill for another block only when they contain no
 * line feed; Fill first flushes the linked writer. Failures stick in Failed_, which callers have
 * to check, since a read error and the end of the input both make Next return false.
 */
#include "tools/block_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tools {

bool BlockWriter::Flush() {
  size_t Done = 0;
  while (!Failed_ && Done < Pending_.size()) {
    ssize_t Wrote = write(Descriptor_, Pending_.data() + Done, Pending_.size() - Done);
    if (Wrote < 0 && errno == EINTR) continue;
    // A result of 0 counts as a failure too, or the loop could spin forever.
    if (Wrote <= 0) {
      Failed_ = true;
      break;
    }
    Done += static_cast<size_t>(Wrote);
  }
  // Output after a failure is lost as well; the caller reports the failure.
  Pending_.clear();
  return !Failed_;
}

bool LineReader::Fill() {
  if (Start_ != 0) {
    Buffer_.erase(0, Start_);
    Start_ = 0;
  }
  if (FlushFirst_ != nullptr) FlushFirst_->Flush();
  constexpr size_t BlockSize = 64 * 1024;
  const size_t Old = Buffer_.size();
  Buffer_.resize(Old + BlockSize);
  for (;;) {
    ssize_t Got = read(Descriptor_, Buffer_.data() + Old, BlockSize);
    if (Got < 0 && errno == EINTR) continue;
    Buffer_.resize(Old + (Got > 0 ? static_cast<size_t>(Got) : 0));
    if (Got < 0) Failed_ = true;
    if (Got <= 0) AtEnd_ = true;
    return Got > 0;
  }
}

bool LineReader::Next(std::string_view &Line) {
  for (size_t Searched = Start_;;) {
    const void *Found = std::memchr(Buffer_.data() + Searched, '\n', Buffer_.size() - Searched);
    if (Found != nullptr) {
      const size_t End = static_cast<const char *>(Found) - Buffer_.data();
      Line = std::string_view(Buffer_.data() + Start_, End - Start_);
      Start_ = End + 1;
      return true;
    }
    // Counted from Start_, because Fill shifts the buffer: with Start_ 10 and 15 bytes held, the
    // search resumes at 5.
    const size_t SearchedSoFar = Buffer_.size() - Start_;
    if (AtEnd_ || !Fill()) break;
    Searched = SearchedSoFar; // Fill moved the unread bytes to the front
  }
  // The last line may lack its line feed.
  if (Start_ >= Buffer_.size()) return false;
  Line = std::string_view(Buffer_.data() + Start_, Buffer_.size() - Start_);
  Start_ = Buffer_.size();
  return true;
}

} // namespace tools
