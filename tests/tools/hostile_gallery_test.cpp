// Hand-made hostile images (tests/images/), each run by dxesim with the
// outcome it must have: its exit status and, where it prints one, its line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "tests/testing/tool_run.h"

namespace {

struct GalleryCase {
  const char *Image;   // test image name, no .efi
  const char *Options; // extra dxesim options
  int Exit;
  const char *Line; // regex the stderr line must match, or nullptr
};

constexpr GalleryCase Gallery[] = {
    // Every out-pointer one byte off: each call refused, the run reported.
    {"misaligned_pointers", "", 1, nullptr},
    // A section named by a terminal escape and a byte that is not UTF-8.
    {"non_utf8_section", "--json", 0, nullptr},
    {"non_utf8_entry_section", "", 2,
     R"(dxesim: .*/non_utf8_entry_section\.efi: entry point 0x[0-9A-F]+ lies in non-executable section '\\x1B\[2m\\xFE')"},
};

TEST(HostileGallery, EachImageHasItsOutcome) {
  for (const GalleryCase &C : Gallery) {
    SCOPED_TRACE(C.Image);
    const testing_tools::ToolRun Run =
        testing_tools::RunShell(testing_tools::Tool("dxesim") + " " + C.Options + " " +
                                BP_TEST_IMAGE_DIR + "/" + C.Image + ".efi");
    EXPECT_EQ(Run.Exit, C.Exit) << Run.Err;
    if (C.Line == nullptr) {
      EXPECT_EQ(Run.Err, "");
    } else {
      ASSERT_EQ(testing_tools::LineCount(Run.Err), 1u) << Run.Err;
      EXPECT_TRUE(std::regex_match(Run.Err.substr(0, Run.Err.size() - 1), std::regex(C.Line)))
          << Run.Err;
    }
    if (std::string(C.Options).find("--json") != std::string::npos) {
      EXPECT_TRUE(nlohmann::json::accept(Run.Out)) << Run.Out.substr(0, 400);
    }
  }
}

} // namespace
