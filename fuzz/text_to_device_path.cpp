// TextToDevicePath over arbitrary CHAR16 text. An odd-sized input uses its
// last byte to fail one allocation of the conversion. Properties: the result
// is null or a valid path that fills its allocation exactly, the text is
// unchanged, and the pool is left as it was found.
#include "devicepath/text_to_device_path.h"
#include "devicepath/node_walk.h"
#include "fuzz/fuzz_support.h"

namespace {

// Walks Path inside its block of BlockSize bytes; returns the offset of the
// end-of-entire-path node.
size_t EndOffset(const uint8_t *Path, size_t BlockSize) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Node : DeviceNodes(Path, BlockSize)) {
    if (IsEndEntire(Node)) {
      FUZZ_CHECK(NodeLength(Node) == 4);
      return NodeOffset(Path, Node);
    }
  }
  // A node cut off by the block, or shorter than its header, before the end node.
  FUZZ_CHECK(false);
  return BlockSize;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  fuzz::PoolScope Scope;
  fuzz::ExactText Text(fuzz::ExactText::FromBytes(Data, Size));
  const std::u16string Before = Text.Now();
  if (Size % 2 == 1) Scope.Pool().FailAllocation(Data[Size - 1] % 64 + 1);

  EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(Text.Data());
  FUZZ_CHECK(Text.Now() == Before);
  if (Text.Data()[0] == 0) FUZZ_CHECK(Path == nullptr);
  if (Path != nullptr) {
    FUZZ_CHECK(IsDevicePathValid(Path));
    const size_t BlockSize = Scope.BlockSize(Path);
    FUZZ_CHECK(BlockSize != 0);
    const size_t End = EndOffset(reinterpret_cast<const uint8_t *>(Path), BlockSize);
    FUZZ_CHECK(DevicePathSize(Path) == End + 4);
    FUZZ_CHECK(BlockSize == End + 4);
    BootServices->FreePool(Path);
  }
  Scope.CheckClean();
  return 0;
}
