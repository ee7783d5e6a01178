// The path operations over generated node sequences. Each sequence is laid in
// a heap block of exactly its size, closed by an end node, so a walk that
// reads past its end node is caught. A reference walk gives validity and
// size; the appends must give exactly the bytes the rules describe.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "devicepath/device_path.h"
#include "devicepath/node_walk.h"
#include "fuzz/fuzz_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A heap block holding exactly these bytes.
class Block {
public:
  explicit Block(const Bytes &Content)
      : Size_(Content.size()), Data_(new uint8_t[Size_ ? Size_ : 1]) {
    if (Size_) std::memcpy(Data_.get(), Content.data(), Size_);
  }
  const EFI_DEVICE_PATH_PROTOCOL *Path() const {
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Data_.get());
  }
  Bytes Now() const { return Bytes(Data_.get(), Data_.get() + Size_); }

private:
  size_t Size_;
  std::unique_ptr<uint8_t[]> Data_;
};

void PutHeader(Bytes &Out, uint8_t Type, uint8_t SubType, uint16_t Length) {
  Out.push_back(Type);
  Out.push_back(SubType);
  Out.push_back(static_cast<uint8_t>(Length));
  Out.push_back(static_cast<uint8_t>(Length >> 8));
}

// One node: its header and as many data bytes as its Length claims. A Length
// below 4, or an end node, stops every walk there, so nothing after it is read.
Bytes MakeNode(FuzzedDataProvider &In) {
  Bytes Node;
  const int Kind = In.ConsumeIntegralInRange<int>(0, 15);
  if (Kind == 0) { // a Length that no walk may pass
    PutHeader(Node, In.ConsumeIntegral<uint8_t>(), In.ConsumeIntegral<uint8_t>(),
              In.ConsumeIntegralInRange<uint16_t>(0, 3));
    return Node;
  }
  if (Kind == 1) { // end of instance
    PutHeader(Node, END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4);
    return Node;
  }
  if (Kind == 2 || Kind == 3) { // file path, its name terminated or not
    const size_t Chars = In.ConsumeIntegralInRange<size_t>(0, 12);
    PutHeader(Node, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<uint16_t>(4 + 2 * Chars));
    for (size_t Index = 0; Index < Chars; Index++) {
      const bool Last = Index + 1 == Chars;
      const uint16_t Unit = Last && Kind == 2 ? 0 : In.ConsumeIntegral<uint16_t>();
      Node.push_back(static_cast<uint8_t>(Unit));
      Node.push_back(static_cast<uint8_t>(Unit >> 8));
    }
    return Node;
  }
  if (Kind == 4) { // an odd-sized file path node
    PutHeader(Node, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 7);
    Node.insert(Node.end(), {In.ConsumeIntegral<uint8_t>(), 0, 0});
    return Node;
  }
  const uint8_t Type =
      In.ConsumeBool() ? In.ConsumeIntegralInRange<uint8_t>(1, 5) : In.ConsumeIntegral<uint8_t>();
  const size_t DataSize = In.ConsumeIntegralInRange<size_t>(0, Kind == 15 ? 600 : 40);
  const uint8_t SubType = In.ConsumeIntegral<uint8_t>();
  // An end-entire node inside the sequence ends it here, valid or not.
  PutHeader(Node, Type, SubType, static_cast<uint16_t>(4 + DataSize));
  const Bytes Data = In.ConsumeBytes<uint8_t>(DataSize);
  Node.insert(Node.end(), Data.begin(), Data.end());
  Node.resize(4 + DataSize, 0);
  return Node;
}

// A sequence of nodes closed by an end node (now and then a bad one).
Bytes MakePath(FuzzedDataProvider &In) {
  Bytes Path;
  const size_t Count = In.ConsumeIntegralInRange<size_t>(0, 8);
  for (size_t Index = 0; Index < Count; Index++) {
    const Bytes Node = MakeNode(In);
    Path.insert(Path.end(), Node.begin(), Node.end());
  }
  if (In.ConsumeIntegralInRange<int>(0, 15) == 0) {
    PutHeader(Path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 5);
    Path.push_back(0);
  } else {
    PutHeader(Path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4);
  }
  return Path;
}

// The reference walk: the size up to and including the end node, 0 if invalid.
size_t ModelSize(const Bytes &Path) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Walked : DeviceNodes(Path.data(), Path.size())) {
    const uint8_t *Node = reinterpret_cast<const uint8_t *>(Walked);
    const size_t Length = fuzz::ReadLength(Node);
    if (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)
      return Length == 4 ? NodeOffset(Path.data(), Walked) + 4 : 0;
    if (Node[0] == MEDIA_DEVICE_PATH && Node[1] == MEDIA_FILEPATH_DP &&
        (Node[Length - 2] | Node[Length - 1]) != 0)
      return 0;
  }
  // A node shorter than its header; a cut-off one cannot happen for generated paths.
  return 0;
}

const Bytes EndPath = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};

// What AppendDevicePath must give: the bytes of the result, or false for null.
bool ModelAppend(const Bytes *First, const Bytes *Second, Bytes *Result) {
  if (First == nullptr || Second == nullptr) {
    const Bytes *Source = First ? First : Second;
    if (Source == nullptr) {
      *Result = EndPath;
      return true;
    }
    const size_t Size = ModelSize(*Source);
    if (Size == 0) return false;
    *Result = Bytes(Source->begin(), Source->begin() + Size);
    return true;
  }
  const size_t Size1 = ModelSize(*First), Size2 = ModelSize(*Second);
  if (Size1 == 0 || Size2 == 0) return false;
  *Result = Bytes(First->begin(), First->begin() + Size1 - 4);
  Result->insert(Result->end(), Second->begin(), Second->begin() + Size2);
  return true;
}

void CheckResult(fuzz::PoolScope &Scope, EFI_DEVICE_PATH_PROTOCOL *Got, bool WantSome,
                 const Bytes &Want, bool MayFail) {
  if (Got == nullptr) {
    FUZZ_CHECK(!WantSome || MayFail);
    return;
  }
  FUZZ_CHECK(WantSome);
  FUZZ_CHECK(Scope.BlockSize(Got) == Want.size());
  FUZZ_CHECK(std::memcmp(Got, Want.data(), Want.size()) == 0);
  FUZZ_CHECK(IsDevicePathValid(Got));
  FUZZ_CHECK(DevicePathSize(Got) == Want.size());
  BootServices->FreePool(Got);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  fuzz::PoolScope Scope;
  const Bytes FirstBytes = MakePath(In), SecondBytes = MakePath(In);
  const Block First(FirstBytes), Second(SecondBytes);

  for (const Bytes *Path : {&FirstBytes, &SecondBytes}) {
    const Block Exact(*Path);
    const size_t Want = ModelSize(*Path);
    FUZZ_CHECK(IsDevicePathValid(Exact.Path()) == (Want != 0));
    FUZZ_CHECK(DevicePathSize(Exact.Path()) == Want);
  }
  FUZZ_CHECK(!IsDevicePathValid(nullptr) && DevicePathSize(nullptr) == 0);

  const bool UseFirst = In.ConsumeIntegralInRange<int>(0, 7) != 0;
  const bool UseSecond = In.ConsumeIntegralInRange<int>(0, 7) != 0;
  const uint64_t FailAt =
      In.ConsumeIntegralInRange<int>(0, 7) == 0 ? In.ConsumeIntegralInRange<uint64_t>(1, 2) : 0;

  // AppendDevicePath.
  Bytes Want;
  bool WantSome =
      ModelAppend(UseFirst ? &FirstBytes : nullptr, UseSecond ? &SecondBytes : nullptr, &Want);
  if (FailAt) Scope.Pool().FailAllocation(Scope.Pool().Allocations() + FailAt);
  uint64_t Failed = Scope.Pool().FailedAllocations();
  EFI_DEVICE_PATH_PROTOCOL *Got =
      AppendDevicePath(UseFirst ? First.Path() : nullptr, UseSecond ? Second.Path() : nullptr);
  CheckResult(Scope, Got, WantSome, Want, Scope.Pool().FailedAllocations() != Failed);

  // AppendDeviceNode: the node is the first node of a third sequence, in a
  // block of exactly its Length (at least 4; shorter ones are the caller's fault).
  const Bytes NodePath = MakePath(In);
  const size_t NodeLength = std::max<size_t>(4, fuzz::ReadLength(NodePath.data()));
  Bytes NodeBytes(NodePath.begin(), NodePath.begin() + std::min(NodeLength, NodePath.size()));
  NodeBytes.resize(NodeLength, 0);
  if (fuzz::ReadLength(NodeBytes.data()) < 4) NodeBytes[2] = 4, NodeBytes[3] = 0;
  const Block Node(NodeBytes);
  const bool UseNode = In.ConsumeIntegralInRange<int>(0, 7) != 0;
  if (UseNode) {
    Bytes Temporary = NodeBytes;
    Temporary.insert(Temporary.end(), EndPath.begin(), EndPath.end());
    WantSome = ModelAppend(UseFirst ? &FirstBytes : nullptr, &Temporary, &Want);
  } else {
    WantSome = ModelAppend(UseFirst ? &FirstBytes : nullptr, nullptr, &Want);
  }
  if (FailAt) Scope.Pool().FailAllocation(Scope.Pool().Allocations() + FailAt);
  Failed = Scope.Pool().FailedAllocations();
  Got = AppendDeviceNode(UseFirst ? First.Path() : nullptr, UseNode ? Node.Path() : nullptr);
  CheckResult(Scope, Got, WantSome, Want, Scope.Pool().FailedAllocations() != Failed);
  Scope.Pool().FailAllocation(0);

  // Inputs only read.
  FUZZ_CHECK(First.Now() == FirstBytes);
  FUZZ_CHECK(Second.Now() == SecondBytes);
  FUZZ_CHECK(Node.Now() == NodeBytes);
  Scope.CheckClean();
  return 0;
}
