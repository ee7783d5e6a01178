// Every byte of the image's headers, flipped in turn: each copy is refused
// (2), runs (0 or 1) or ends in a contained crash (3), and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "sim/pe_loader.h"
#include "tests/testing/dxesim_sweep.h"

namespace {

using testing_tools::SweepBytes;

constexpr auto RunDeadline = std::chrono::seconds(30); // far above the 2 s time limit

TEST(HeaderSweep, EveryFlippedHeaderByteIsRefusedRunsOrIsContained) {
  const SweepBytes Image = testing_tools::BuiltImage();
  sim::ImageInfo Info;
  std::string Error;
  ASSERT_TRUE(sim::ParseImage(Image, &Info, &Error)) << Error;
  // The headers proper: DOS header and stub, PE headers, section table.
  const size_t Pe = Image[0x3C] | Image[0x3D] << 8;
  const size_t OptionalSize = Image[Pe + 20] | Image[Pe + 21] << 8;
  const size_t End = Pe + 24 + OptionalSize + Info.Sections.size() * 40;
  ASSERT_LE(End, Info.SizeOfHeaders);

  const auto Outcomes = testing_tools::SweepCopies(
      End,
      [&Image](size_t Offset) {
        SweepBytes Copy = Image;
        Copy[Offset] ^= 0xFF;
        return Copy;
      },
      2, RunDeadline);
  ASSERT_EQ(Outcomes.size(), End);
  const testing_tools::SweepFigures F = testing_tools::CheckSweep(
      Outcomes, [](size_t Offset) { return "byte " + std::to_string(Offset); });
  // The untouched image runs, so flips past the checks must too: some of
  // each outcome shows that the sweep reached the run at all.
  EXPECT_GT(F.Refused, 0u);
  EXPECT_GT(F.Ran, 0u);
  std::cout << "[ NOTE     ] header sweep: " << End << " runs, " << F.Refused << " refused, "
            << F.Ran << " ran, " << F.Contained << " contained, " << F.Broke << " broke the rule\n";
}

} // namespace
