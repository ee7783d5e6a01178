// Expectations on the nodes that texts convert to.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/node_text.h"

namespace testing_env {

// Each case's text converts to exactly its expected bytes (none for "").
inline void ExpectNodes(const std::vector<NodeCase> &Cases) {
  for (const NodeCase &Case : Cases) {
    SCOPED_TRACE(Case.Text);
    EXPECT_EQ(ConvertNode(U16(Case.Text)), HexBytes(Case.Expected));
  }
}

// For nodes too large to print: sizes first, then the first differing byte.
inline ::testing::AssertionResult SameBytes(const std::vector<uint8_t> &Actual,
                                            const std::vector<uint8_t> &Expected) {
  if (Actual.size() != Expected.size()) {
    return ::testing::AssertionFailure()
           << "size " << Actual.size() << ", expected " << Expected.size();
  }
  for (size_t Index = 0; Index < Actual.size(); Index++) {
    if (Actual[Index] != Expected[Index]) {
      return ::testing::AssertionFailure() << "byte " << Index << " is " << int(Actual[Index])
                                           << ", expected " << int(Expected[Index]);
    }
  }
  return ::testing::AssertionSuccess();
}

} // namespace testing_env
