// The default Setup data: exactly its size written, every byte 0 but the USB
// enable byte, which switches the ports on.
#include <gtest/gtest.h>

#include <vector>

#include "platform/setup_defaults.h"

namespace {

TEST(PlatformSetupDefaults, AllZeroButTheUsbEnableByteAndNothingPastTheEnd) {
  constexpr UINT8 Guard = 0xA5;
  std::vector<UINT8> Data(platform::DefaultSetupSize + 8, Guard);
  platform::DefaultSetupData(Data.data());
  for (size_t Index = 0; Index < Data.size(); Index++) {
    SCOPED_TRACE(Index);
    const UINT8 Expected = Index >= platform::DefaultSetupSize       ? Guard
                           : Index == platform::SetupUsbEnableOffset ? 1
                                                                     : 0;
    EXPECT_EQ(Data[Index], Expected);
  }
}

} // namespace
