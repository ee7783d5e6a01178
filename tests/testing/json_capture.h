// The platform's JSON writer into a string, and the console's line rules.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/json_writer.h"

namespace {

// Collects JSON output in the caller's string, which must outlive the sink because the sink holds
// only a pointer to it, and checks that text keeps to lines of at most 200 bytes of printable
// ASCII.
inline VOID AppendTo(VOID *Context, const char *Text, UINTN Length) {
  static_cast<std::string *>(Context)->append(Text, Length);
}

inline platform::JsonSink SinkInto(std::string *Out) {
  return platform::JsonSink{AppendTo, Out};
}

// A tab or a carriage return fails too, being below 0x20.
inline void ExpectShortAsciiLines(const std::string &Text) {
  std::istringstream Lines(Text);
  std::string Line;
  while (std::getline(Lines, Line)) {
    EXPECT_LE(Line.size(), 200u) << Line;
    for (unsigned char C : Line)
      EXPECT_TRUE(C >= 0x20 && C < 0x7F) << "byte " << int(C) << " in " << Line;
  }
}

} // namespace
