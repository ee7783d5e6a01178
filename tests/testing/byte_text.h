// Builders for the hex byte texts that node expectations are written in.
#pragma once

#include <cstddef>
#include <string>

namespace testing_env {

// Count zero bytes: "00 00 ... " (each pair with its trailing blank).
inline std::string Zeros(size_t Count) {
  std::string Text;
  for (size_t Index = 0; Index < Count; Index++)
    Text += "00 ";
  return Text;
}

// Piece Count times, back to back.
inline std::string Repeat(const std::string &Piece, size_t Count) {
  std::string Text;
  for (size_t Index = 0; Index < Count; Index++)
    Text += Piece;
  return Text;
}

} // namespace testing_env
