/*
 * Checks the simulated UEFI variable store from both sides: the host object behind Fw.Variables()
 * and the runtime services reached through Rt. The fixture seeds two variables straight into the
 * store, so the GetVariable tests don't depend on SetVariable working. Later tests write on one
 * side and look on the other, which shows that both work on the same records. The last two tests
 * build their own store or firmware and need no fixture.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/boot_setup.h"
#include "sim/variable_store.h"
#include "tests/sim/sim_fixture.h"

namespace {

using sim_test::SimTest;

class SimVariables : public SimTest {
protected:
  void SetUp() override {
    // The byte value wraps at 256, so index 37 (259) stores 3. As 7 and 256 share no factor, the
    // pattern repeats only after 256 bytes, and a shifted or partial copy would not compare equal.
    for (int Index = 0; Index < 613; Index++)
      Setup.push_back(static_cast<uint8_t>(Index * 7));
    Fw.Variables().Set(u"Setup", gSetupVariableGuid, Setup, 0x7);
    // A host Set with no data keeps a record of size zero, whereas SetVariable with size zero
    // deletes. This is how the "empty variable" case gets something to find.
    Fw.Variables().Set(u"Empty", gSetupVariableGuid, {}, 0x3);
  }
  std::vector<uint8_t> Setup;
};

TEST_F(SimVariables, GetVariableFollowsTheSizeRules) {
  // SizeOut is the value left in the size argument. A found variable reports its real size, so 612
  // comes back as 613, while a failed lookup leaves the caller's 613 alone. The size is judged
  // before the data pointer: null data with size 0 gives EFI_BUFFER_TOO_SMALL, and with 613 gives
  // EFI_INVALID_PARAMETER.
  struct Case {
    const char *Name;
    const CHAR16 *Variable;
    const EFI_GUID *Guid;
    UINTN SizeIn;
    bool WithData;
    EFI_STATUS Status;
    UINTN SizeOut;
    bool Copied;
  } Cases[] = {
      {"exact size", u"Setup", &gSetupVariableGuid, 613, true, EFI_SUCCESS, 613, true},
      {"larger buffer", u"Setup", &gSetupVariableGuid, 700, true, EFI_SUCCESS, 613, true},
      {"one byte short", u"Setup", &gSetupVariableGuid, 612, true, EFI_BUFFER_TOO_SMALL, 613,
       false},
      {"size zero, no data", u"Setup", &gSetupVariableGuid, 0, false, EFI_BUFFER_TOO_SMALL, 613,
       false},
      {"big enough, null data", u"Setup", &gSetupVariableGuid, 613, false, EFI_INVALID_PARAMETER,
       613, false},
      {"other guid", u"Setup", &gPcdProtocolGuid, 613, true, EFI_NOT_FOUND, 613, false},
      {"other case", u"setup", &gSetupVariableGuid, 613, true, EFI_NOT_FOUND, 613, false},
      {"empty name", u"", &gSetupVariableGuid, 613, true, EFI_NOT_FOUND, 613, false},
      {"null name", nullptr, &gSetupVariableGuid, 613, true, EFI_INVALID_PARAMETER, 613, false},
      {"null guid", u"Setup", nullptr, 613, true, EFI_INVALID_PARAMETER, 613, false},
      {"empty variable, no data", u"Empty", &gSetupVariableGuid, 0, false, EFI_SUCCESS, 0, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // 800 bytes exceed the largest SizeIn, 700, so the check of byte 613 stays inside the buffer.
    // A fresh 0x5A fill for each case makes stray writes visible.
    std::vector<uint8_t> Buffer(800, 0x5A);
    UINTN Size = C.SizeIn;
    UINT32 Attributes = 0;
    EXPECT_EQ(Rt->GetVariable(C.Variable, C.Guid, &Attributes, &Size,
                              C.WithData ? Buffer.data() : nullptr),
              C.Status);
    EXPECT_EQ(Size, C.SizeOut);
    std::vector<uint8_t> Head(Buffer.begin(), Buffer.begin() + 613);
    if (C.Copied) {
      EXPECT_EQ(Head, Setup);
      EXPECT_EQ(Buffer[613], 0x5A) << "nothing written past the data";
      EXPECT_EQ(Attributes, 0x7u);
    } else {
      // A call that copies nothing must leave the buffer as it was, with no partial data even when
      // only one byte is lacking.
      EXPECT_EQ(Head, std::vector<uint8_t>(613, 0x5A));
    }
  }
}

TEST_F(SimVariables, AttributesAreReportedWithTheNeededSize) {
  UINTN Size = 1;
  UINT32 Attributes = 0;
  uint8_t Byte = 0;
  EXPECT_EQ(Rt->GetVariable(u"Setup", &gSetupVariableGuid, &Attributes, &Size, &Byte),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Attributes, 0x7u);
  // The missing size pointer is what gets refused here; null attributes are accepted, as the
  // successful read of Large shows.
  EXPECT_EQ(Rt->GetVariable(u"Setup", &gSetupVariableGuid, nullptr, nullptr, &Byte),
            EFI_INVALID_PARAMETER);
}

TEST_F(SimVariables, HostDeleteAndLargeVariables) {
  EXPECT_TRUE(Fw.Variables().Delete(u"Setup", gSetupVariableGuid));
  // The second Delete returns false because the first already removed the record.
  EXPECT_FALSE(Fw.Variables().Delete(u"Setup", gSetupVariableGuid));
  UINTN Size = 613;
  std::vector<uint8_t> Buffer(613);
  EXPECT_EQ(Rt->GetVariable(u"Setup", &gSetupVariableGuid, nullptr, &Size, Buffer.data()),
            EFI_NOT_FOUND);
  // One mebibyte (1 << 20 = 1048576 bytes) must come back whole, so the store may not impose a
  // smaller limit on a host Set.
  std::vector<uint8_t> Large(1 << 20, 0x11);
  Fw.Variables().Set(u"Large", gSetupVariableGuid, Large);
  std::vector<uint8_t> Read(Large.size());
  Size = Read.size();
  ASSERT_EQ(Rt->GetVariable(u"Large", &gSetupVariableGuid, nullptr, &Size, Read.data()),
            EFI_SUCCESS);
  EXPECT_EQ(Read, Large);
}

// The steps build on each other: the record created first with attributes 0x3 is the one that
// later calls try to change, extend and finally delete.
TEST_F(SimVariables, SetVariableThroughTheTable) {
  const uint8_t Data[] = {1, 2, 3};
  EXPECT_EQ(Rt->SetVariable(u"New", &gSetupVariableGuid, 0x3, sizeof(Data), Data), EFI_SUCCESS);
  // Stops the test on a missing record, since the next check dereferences the result of the same
  // lookup.
  ASSERT_NE(Fw.Variables().Find(u"New", gSetupVariableGuid), nullptr);
  EXPECT_EQ(Fw.Variables().Find(u"New", gSetupVariableGuid)->Data,
            std::vector<uint8_t>(Data, Data + 3));
  EXPECT_EQ(Rt->SetVariable(u"New", &gSetupVariableGuid, 0x7, sizeof(Data), Data),
            EFI_INVALID_PARAMETER)
      << "attributes of an existing variable cannot change";
  EXPECT_EQ(Rt->SetVariable(u"New", &gSetupVariableGuid, 0x4, sizeof(Data), Data),
            EFI_INVALID_PARAMETER)
      << "runtime access needs boot-service access";
  // Null data is refused when the size is not zero; with size zero it is a valid delete, as used
  // below.
  EXPECT_EQ(Rt->SetVariable(u"New", &gSetupVariableGuid, 0x3, sizeof(Data), nullptr),
            EFI_INVALID_PARAMETER);
  // The append bit doesn't count as a changed attribute, so 0x3 still matches the record. One byte
  // of Data is added: {1, 2, 3} becomes {1, 2, 3, 1}.
  EXPECT_EQ(
      Rt->SetVariable(u"New", &gSetupVariableGuid, 0x3 | sim::EFI_VARIABLE_APPEND_WRITE, 1, Data),
      EFI_SUCCESS);
  EXPECT_EQ(Fw.Variables().Find(u"New", gSetupVariableGuid)->Data,
            (std::vector<uint8_t>{1, 2, 3, 1}));
  EXPECT_EQ(Rt->SetVariable(u"New", &gSetupVariableGuid, 0x3, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Fw.Variables().Find(u"New", gSetupVariableGuid), nullptr);
  // Deleting a variable that is already gone reports EFI_NOT_FOUND, not success.
  EXPECT_EQ(Rt->SetVariable(u"New", &gSetupVariableGuid, 0, 0, nullptr), EFI_NOT_FOUND);
}

// The store on its own, with no firmware around it: a name is kept per
// vendor GUID, a host Set replaces in place, and the services' Put and Get
// agree with what the host sees.
TEST(VariableStorePart, KeepsNamesPerGuidAndServesThePutGetRules) {
  const EFI_GUID OtherGuid = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  sim::VariableStore Store;
  Store.Set(u"Setup", gSetupVariableGuid, {1, 2});
  Store.Set(u"Setup", OtherGuid, {9});
  Store.Set(u"Setup", gSetupVariableGuid, {3}, 0x3); // replaces, keeps its place
  ASSERT_EQ(Store.All().size(), 2u);
  // Index 0 is still the first record set, so All() keeps insertion order and a replacement
  // doesn't move to the end.
  EXPECT_EQ(Store.All()[0]->Data, (std::vector<uint8_t>{3}));
  EXPECT_EQ(Store.All()[0]->Attributes, 0x3u);
  EXPECT_EQ(Store.Find(u"Setup", OtherGuid)->Data, (std::vector<uint8_t>{9}));

  const uint8_t Bytes[] = {7, 8};
  EXPECT_EQ(Store.Put(u"Log", &OtherGuid, 0x3 | sim::EFI_VARIABLE_APPEND_WRITE, 2, Bytes),
            EFI_SUCCESS)
      << "appending to a missing variable makes it";
  // Adds only the first of Bytes, so the value grows from {7, 8} to {7, 8, 7}.
  EXPECT_EQ(Store.Put(u"Log", &OtherGuid, 0x3 | sim::EFI_VARIABLE_APPEND_WRITE, 1, Bytes),
            EFI_SUCCESS);
  uint8_t Out[4] = {};
  // One byte is too few for the three stored. The failed Get writes 3 into Size, and the next Get
  // relies on that to succeed without resetting it.
  UINTN Size = 1;
  UINT32 Attributes = 0;
  EXPECT_EQ(Store.Get(u"Log", &OtherGuid, &Attributes, &Size, Out), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 3u);
  EXPECT_EQ(Store.Get(u"Log", &OtherGuid, &Attributes, &Size, Out), EFI_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(Out, Out + 3), (std::vector<uint8_t>{7, 8, 7}));
  EXPECT_EQ(Attributes, 0x3u) << "the append bit is not kept";
  EXPECT_EQ(Store.Get(u"Log", &gSetupVariableGuid, nullptr, &Size, Out), EFI_NOT_FOUND);
  // An empty name is an invalid parameter when writing, though reading one merely finds nothing.
  EXPECT_EQ(Store.Put(u"", &OtherGuid, 0x3, 1, Bytes), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Store.Delete(u"Log", OtherGuid));
  EXPECT_FALSE(Store.Delete(u"Log", OtherGuid));
  EXPECT_EQ(Store.All().size(), 2u);
}

// The board's Setup is a variable only when it has data: SetVariable with
// none deletes a variable, so no firmware holds an empty one.
TEST(SimBootSetupVariable, IsThereOnlyWithData) {
  // Size 1 is the smallest that must create the variable, next to 0, which must not.
  const struct {
    size_t Size;
    bool There;
  } Cases[] = {{0, false}, {1, true}, {613, true}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Size);
    sim::Firmware Fw;
    sim::BootSetup Board;
    // The board has to be filled before ApplyBeforeEntry, which is what carries its Setup into the
    // firmware's variables.
    Board.Setup.assign(Case.Size, 0x5A);
    sim::ApplyBeforeEntry(Fw, Board);
    const sim::VariableRecord *Found = Fw.Variables().Find(u"Setup", gSetupVariableGuid);
    ASSERT_EQ(Found != nullptr, Case.There);
    if (Found != nullptr) {
      EXPECT_EQ(Found->Data.size(), Case.Size);
    }
  }
}

} // namespace
