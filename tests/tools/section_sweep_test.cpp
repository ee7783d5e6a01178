// Random multi-byte corruptions of the driver image's sections (its code, its
// data, its relocations): each copy is refused (2), runs (0 or 1) or is
// contained (3) in one line, within its time limit and the kill's grace, and
// nothing of the simulator trips a sanitizer.
//
// ./test runs a short pass; BP_SECTION_SWEEP_RUNS=N (and BP_SECTION_SWEEP_SEED)
// run a longer one, as fuzz/section_sweep does; BP_SECTION_SWEEP_KEEP=I writes
// copy I to section_sweep_I.efi in the test's scratch folder, to run it again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "sim/pe_loader.h"
#include "tests/testing/dxesim_sweep.h"

namespace {

using testing_tools::SweepBytes;

constexpr unsigned TimeLimitSeconds = 2;
constexpr auto Deadline = std::chrono::seconds(TimeLimitSeconds + 5);
constexpr size_t ShortPassRuns = 400;
constexpr uint64_t DefaultSeed = 0x5EC710;
constexpr size_t MaxSpans = 4, MinSpan = 2, MaxSpan = 8;

uint64_t FromEnvironment(const char *Name, uint64_t Default) {
  const char *Text = std::getenv(Name);
  return Text != nullptr && *Text != 0 ? std::strtoull(Text, nullptr, 0) : Default;
}

// Copy Index: one to four runs of two to eight bytes, in one section picked at
// random, each byte XORed with a random non-zero value. Label says which.
SweepBytes Corrupted(const SweepBytes &Image, const std::vector<sim::ImageSection> &Sections,
                     uint64_t Seed, size_t Index, std::string *Label) {
  std::mt19937_64 Random(Seed + Index);
  const auto Below = [&Random](size_t N) { return static_cast<size_t>(Random() % N); };
  const sim::ImageSection &S = Sections[Below(Sections.size())];
  SweepBytes Copy = Image;
  char Text[64];
  std::snprintf(Text, sizeof(Text), "section at RVA 0x%X:", S.VirtualAddress);
  *Label = Text;
  const size_t Spans = 1 + Below(MaxSpans);
  for (size_t Span = 0; Span < Spans; Span++) {
    const size_t Length = std::min<size_t>(MinSpan + Below(MaxSpan - MinSpan + 1), S.RawSize);
    const size_t At = S.RawOffset + Below(S.RawSize - Length + 1);
    for (size_t I = 0; I < Length; I++)
      Copy[At + I] ^= static_cast<uint8_t>(1 + Below(255));
    std::snprintf(Text, sizeof(Text), " %zu bytes at file offset 0x%zX", Length, At);
    *Label += Text;
  }
  return Copy;
}

TEST(SectionSweep, CorruptedSectionsAreRefusedRunOrAreContained) {
  const SweepBytes Image = testing_tools::BuiltImage();
  sim::ImageInfo Info;
  std::string Error;
  ASSERT_TRUE(sim::ParseImage(Image, &Info, &Error)) << Error;
  std::vector<sim::ImageSection> Sections;
  for (const sim::ImageSection &S : Info.Sections)
    if (S.RawSize >= MinSpan) Sections.push_back(S);
  ASSERT_FALSE(Sections.empty());
  const size_t Runs = FromEnvironment("BP_SECTION_SWEEP_RUNS", ShortPassRuns);
  const uint64_t Seed = FromEnvironment("BP_SECTION_SWEEP_SEED", DefaultSeed);

  if (const char *Keep = std::getenv("BP_SECTION_SWEEP_KEEP")) {
    std::string Label;
    const SweepBytes Copy =
        Corrupted(Image, Sections, Seed, std::strtoull(Keep, nullptr, 0), &Label);
    const std::string Path = ::testing::TempDir() + "section_sweep_" + Keep + ".efi";
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char *>(Copy.data()),
               static_cast<std::streamsize>(Copy.size()));
    std::cout << "[ NOTE     ] kept " << Path << ": " << Label << "\n";
  }
  const auto Started = std::chrono::steady_clock::now();
  std::string Unused;
  const auto Outcomes = testing_tools::SweepCopies(
      Runs, [&](size_t Index) { return Corrupted(Image, Sections, Seed, Index, &Unused); },
      TimeLimitSeconds, Deadline);
  ASSERT_EQ(Outcomes.size(), Runs);
  const testing_tools::SweepFigures F = testing_tools::CheckSweep(Outcomes, [&](size_t Index) {
    std::string Label;
    Corrupted(Image, Sections, Seed, Index, &Label);
    return "copy " + std::to_string(Index) + " of seed " + std::to_string(Seed) + ", " + Label;
  });
  const auto Seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - Started);
  // Most corruptions leave an image that still loads: the sweep reached the run.
  EXPECT_GT(F.Ran + F.Contained, F.Refused);
  std::cout << "[ NOTE     ] section sweep (seed " << Seed << "): " << Runs << " runs in "
            << Seconds.count() << " s, " << F.Refused << " refused, " << F.Ran << " ran, "
            << F.Contained << " contained (" << F.InSimulator.size() << " in the simulator), "
            << F.Broke << " broke the rule\n";
  for (const std::string &Line : F.InSimulator)
    std::cout << "[ NOTE     ] " << Line;
}

} // namespace
