// DevicePathToText over arbitrary bytes in an exactly sized buffer. The
// bytes are refused (and then they hold no valid path, by a walk of our
// own), or they round-trip: the text converts back to the path's bytes, and
// the text of those is the same text. Nothing past the buffer is read and
// the pool is left as it was found.
#include <memory>

#include "devicepath/device_path_to_text.h"
#include "devicepath/node_walk.h"
#include "devicepath/text_to_device_path.h"
#include "fuzz/fuzz_support.h"

namespace {

// The size of the valid path at the start of Bytes, 0 for none: every node at
// least 4 bytes and inside the buffer, file path names terminated, and an end
// node of 4 bytes.
size_t ReferencePathSize(const uint8_t *Bytes, size_t Size) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Walked : DeviceNodes(Bytes, Size)) {
    const uint8_t *Node = reinterpret_cast<const uint8_t *>(Walked);
    const size_t Length = fuzz::ReadLength(Node);
    if (Node[0] == 0x7F && Node[1] == 0xFF) return Length == 4 ? NodeOffset(Bytes, Walked) + 4 : 0;
    if (Node[0] == 4 && Node[1] == 4 && (Node[Length - 2] != 0 || Node[Length - 1] != 0)) return 0;
  }
  return 0;
}

// The text as CHAR16 units, and its size in a block of exactly its length.
std::u16string Take(CHAR16 *Text) {
  std::u16string Copy(Text);
  BootServices->FreePool(Text);
  return Copy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  fuzz::PoolScope Scope;
  std::unique_ptr<uint8_t[]> Exact(new uint8_t[Size]);
  std::memcpy(Exact.get(), Data, Size);
  const size_t PathSize = ReferencePathSize(Exact.get(), Size);

  CHAR16 *Text = DevicePathToText(Exact.get(), Size);
  FUZZ_CHECK((Text == nullptr) == (PathSize == 0));
  FUZZ_CHECK(std::memcmp(Exact.get(), Data, Size) == 0);
  if (Text != nullptr) {
    const std::u16string First = Take(Text);
    fuzz::ExactText Exact16(First);
    EFI_DEVICE_PATH_PROTOCOL *Back = TextToDevicePath(Exact16.Data());
    FUZZ_CHECK(Back != nullptr);
    FUZZ_CHECK(DevicePathSize(Back) == PathSize);
    FUZZ_CHECK(std::memcmp(Back, Data, PathSize) == 0);
    CHAR16 *Again = DevicePathToText(Back, PathSize);
    FUZZ_CHECK(Again != nullptr);
    FUZZ_CHECK(Take(Again) == First);
    BootServices->FreePool(Back);
  }
  Scope.CheckClean();
  return 0;
}
