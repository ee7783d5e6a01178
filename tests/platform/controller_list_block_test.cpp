// The one reading of the controller-list block, against a fake set of live
// pool blocks: the records and paths it gives, and the problems it finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/controller_list_block.h"

namespace {

// An ACPI node for PNP0A03, then the end of the entire path.
constexpr UINT8 AcpiPath[] = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A,
                              0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00};

// The live set and the expectations both hold addresses as plain numbers. Going through this one
// conversion keeps the two comparable.
UINT64 Address(const VOID *Block) {
  return reinterpret_cast<UINT64>(Block);
}

// What the driver hands over: two records, the first with a path in a block
// 4 bytes longer than the path, the second with a null path.
struct ListFixture {
  // The pointers and the Live keys are addresses of this object's own members. A copied fixture
  // would still point into the one it was copied from, so each test builds its own and uses it in
  // place.
  ListFixture() {
    std::copy(AcpiPath, AcpiPath + sizeof(AcpiPath), Path);
    for (UINTN Index = 0; Index < 2; Index++) {
      Records[Index].Kind = ControllerRecordKind;
      Records[Index].Reserved = 0;
      List[Index] = &Records[Index];
    }
    Records[0].DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
    Records[1].DevicePath = nullptr;
    // The pattern goes in first, so that the count and the list pointer set below stay as written.
    platform::FillControllerListPattern(&Block);
    Block.ControllerCount = 2;
    Block.ControllerList = List;
    // Each entry gives the block's full size: the list is two pointers, each record is one whole
    // CONTROLLER_RECORD, and the path block is 20 bytes, not the 16 the path itself needs.
    Live = {{Address(List), sizeof(List)},
            {Address(&Records[0]), sizeof(CONTROLLER_RECORD)},
            {Address(&Records[1]), sizeof(CONTROLLER_RECORD)},
            {Address(Path), sizeof(Path)}};
  }

  // Matches the start of a block only: an address inside a live block is not found. On a miss
  // *Size is left untouched, so a caller may read it only after TRUE.
  static BOOLEAN Find(const VOID *Context, UINT64 At, UINT64 *Size) {
    const auto &Blocks = *static_cast<const std::map<UINT64, UINT64> *>(Context);
    auto Found = Blocks.find(At);
    if (Found == Blocks.end()) return FALSE;
    *Size = Found->second;
    return TRUE;
  }

  // The four spare bytes after the end node stay zero. A reading that took the block's size for
  // the path's would give 20 where Good0 expects 16.
  alignas(8) UINT8 Path[sizeof(AcpiPath) + 4] = {};
  CONTROLLER_RECORD Records[2];
  CONTROLLER_RECORD *List[2];
  CONTROLLER_LIST_PROTOCOL Block;
  std::map<UINT64, UINT64> Live; // address -> size
};

// What the visitor was given, in order.
struct Seen {
  // A vector, not a single value, so that a second call for the same list would show as a second
  // entry.
  std::vector<UINT64> Lists;
  // Counts the records already seen when the list arrives. It stays 0 when no list is given, so
  // the check in the test holds for those cases too.
  UINTN RecordsBeforeList = 0;
  std::vector<platform::ControllerEntry> Records;
  std::vector<std::string> Problems;

  static VOID OnList(VOID *Context, UINT64 List) {
    Seen &S = *static_cast<Seen *>(Context);
    S.Lists.push_back(List);
    S.RecordsBeforeList = S.Records.size();
  }
  static VOID OnRecord(VOID *Context, const platform::ControllerEntry &Entry) {
    static_cast<Seen *>(Context)->Records.push_back(Entry);
  }
  static VOID OnProblem(VOID *Context, const char *Line) {
    static_cast<Seen *>(Context)->Problems.push_back(Line);
  }
};

// The flags are separate because a path can be given without being live: a record whose path block
// is gone still reports the path's address, with PathLive false and PathSize 0. A live path with
// no end node in its block also has size 0.
struct RecordExpect {
  bool Readable;  // a live block of a whole record
  bool PathGiven; // the record's path is the fixture's path
  bool PathLive;
  UINTN PathSize;
};

struct ListCase {
  const char *Name;
  // Edits a good fixture into the case's fault, either in the block and its records or in the Live
  // map that stands for the pool.
  std::function<void(ListFixture &)> Change;
  bool Readable;
  // Separate from Readable because of an empty list: count 0 with a null pointer is readable, yet
  // the visitor is given no list.
  bool ListGiven; // the visitor's List saw the fixture's list
  std::vector<RecordExpect> Records;
  std::vector<std::string> Problems;
};

const RecordExpect Good0 = {true, true, true, sizeof(AcpiPath)};
// A null path is no problem: the record is readable and no line is expected for it.
const RecordExpect NullPath = {true, false, false, 0};

TEST(ControllerListReader, ReadsRecordsAndPathsAndNamesEachProblem) {
  const std::vector<ListCase> Cases = {
      {"good", [](ListFixture &) {}, true, true, {Good0, NullPath}, {}},
      {"never written",
       [](ListFixture &F) {
         // ControllerCount stays 2 here, so the pointer alone must lead to this message and not to
         // the one about a list that is not live.
         F.Block.ControllerList =
             reinterpret_cast<CONTROLLER_RECORD **>(platform::ControllerListGarbagePointer);
       },
       false,
       false,
       {},
       {"ControllerList was never written"}},
      {"list too small for the count",
       [](ListFixture &F) { F.Live[Address(F.List)] = sizeof(CONTROLLER_RECORD *); },
       false,
       false,
       {},
       {"ControllerList is not a live pool block of ControllerCount entries"}},
      {"null list of two",
       [](ListFixture &F) { F.Block.ControllerList = nullptr; },
       false,
       false,
       {},
       {"ControllerList is not a live pool block of ControllerCount entries"}},
      {"a record not live",
       [](ListFixture &F) { F.Live.erase(Address(&F.Records[0])); },
       true,
       true,
       {{false, false, false, 0}, NullPath},
       {"record 0 is not a live 24-byte pool block"}},
      {"a record block short of a whole record",
       [](ListFixture &F) { F.Live[Address(&F.Records[1])] = 16; },
       true,
       true,
       {Good0, {false, false, false, 0}},
       {"record 1 is not a live 24-byte pool block"}},
      {"a path not live",
       [](ListFixture &F) { F.Live.erase(Address(F.Path)); },
       true,
       true,
       {{true, true, false, 0}, NullPath},
       {"record 0: its device path is not a live pool block"}},
      {"a path whose end node lies past its block",
       [](ListFixture &F) { F.Live[Address(F.Path)] = 12; },
       true,
       true,
       {{true, true, true, 0}, NullPath},
       {"record 0: its device path has no end node inside its block"}},
      {"a path in a live block of no bytes",
       [](ListFixture &F) { F.Live[Address(F.Path)] = 0; },
       true,
       true,
       {{true, true, true, 0}, NullPath},
       {"record 0: its device path has no end node inside its block"}},
      {"a path without end node, then a bad record",
       [](ListFixture &F) {
         // Only the type byte changes, so the node still has length 4. A walk steps from offset 12
         // to 16 and finds the zero bytes there, whose length field of 0 is too short for a node.
         F.Path[12] = 0x01; // the end node becomes a 4-byte PCI header
         // The second fault shows that a bad path does not stop the reading: record 1 is still
         // visited, and its problem comes after that of record 0.
         F.Live.erase(Address(&F.Records[1]));
       },
       true,
       true,
       {{true, true, true, 0}, {false, false, false, 0}},
       {"record 0: its device path has no end node inside its block",
        "record 1 is not a live 24-byte pool block"}},
      {"count 0, a list still handed over",
       [](ListFixture &F) {
         // With no entries the list needs 0 bytes, so a live block of size 0 is large enough and
         // the visitor is still given its address.
         F.Block.ControllerCount = 0;
         F.Live[Address(F.List)] = 0;
       },
       true,
       true,
       {},
       {}},
      {"count 0 and a null list",
       [](ListFixture &F) {
         // The count makes the difference: the same null pointer with a count of 2 is refused in
         // the case "null list of two".
         F.Block.ControllerCount = 0;
         F.Block.ControllerList = nullptr;
       },
       true,
       false,
       {},
       {}},
  };
  for (const ListCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ListFixture F;
    Case.Change(F);
    Seen S;
    // The lookup holds a pointer to F.Live, not a copy, so it sees the map as Case.Change left it.
    const platform::LiveBlockLookup Live = {&F.Live, ListFixture::Find};
    const platform::ControllerListVisitor Visit = {&S, Seen::OnList, Seen::OnRecord,
                                                   Seen::OnProblem};
    EXPECT_EQ(platform::ReadControllerList(F.Block, Live, Visit), Case.Readable);
    EXPECT_EQ(S.Lists,
              Case.ListGiven ? std::vector<UINT64>{Address(F.List)} : std::vector<UINT64>{});
    EXPECT_EQ(S.RecordsBeforeList, 0u) << "the list comes before its records";
    EXPECT_EQ(S.Problems, Case.Problems);
    // Must stop the test on a mismatch, because the loop below indexes Case.Records by the size of
    // S.Records.
    ASSERT_EQ(S.Records.size(), Case.Records.size());
    for (UINTN Index = 0; Index < S.Records.size(); Index++) {
      SCOPED_TRACE(Index);
      const platform::ControllerEntry &Got = S.Records[Index];
      const RecordExpect &Want = Case.Records[Index];
      EXPECT_EQ(Got.Index, Index);
      EXPECT_EQ(Got.Address, Address(&F.Records[Index]));
      // An unreadable record still has an entry with its index and address; only its Record
      // pointer is null.
      EXPECT_EQ(Got.Record, Want.Readable ? &F.Records[Index] : nullptr);
      EXPECT_EQ(Got.PathAddress, Want.PathGiven ? Address(F.Path) : 0u);
      EXPECT_EQ(Got.PathLive, Want.PathLive);
      EXPECT_EQ(Got.PathSize, Want.PathSize);
    }
  }
}

// With no visitor callbacks the reading still says whether the list is readable.
TEST(ControllerListReader, ReadsWithoutCallbacks) {
  ListFixture F;
  const platform::LiveBlockLookup Live = {&F.Live, ListFixture::Find};
  EXPECT_TRUE(platform::ReadControllerList(F.Block, Live, {nullptr, nullptr, nullptr, nullptr}));
  // With the list gone from the live set the reading has a problem to report but no callback to
  // give it to, and the result alone must tell.
  F.Live.erase(Address(F.List));
  EXPECT_FALSE(platform::ReadControllerList(F.Block, Live, {nullptr, nullptr, nullptr, nullptr}));
}

} // namespace
