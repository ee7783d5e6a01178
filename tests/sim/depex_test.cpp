// Dependency expressions: the parser's refusals, the canonical encoding and
// text, and the evaluation as a table of expressions against a table of
// protocol sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/depex.h"
#include "sim/firmware.h"
#include "uefi/arch_protocols.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Three protocols, A B C, known by a bit each.
const EFI_GUID A = {0xA0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
const EFI_GUID B = {0xB0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
const EFI_GUID C = {0xC0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};

// A tiny assembler: "A" "B" "C" push, the rest are opcodes.
Bytes Assemble(const std::vector<std::string> &Words) {
  // The words become bytes one after another with no look at the expression as a whole, so the
  // refusal tests can build bodies that lack END or operands.
  Bytes Out;
  auto PushGuid = [&Out](EFI_DEP_OPCODE Opcode, const EFI_GUID &Guid) {
    Out.push_back(Opcode);
    // The GUID goes in as its 16 bytes in memory, so a push takes 17 bytes with its opcode. The
    // offsets expected below follow from that: in A B END the pushes fill 0 to 16 and 17 to 33,
    // and END lies at 34.
    const uint8_t *Raw = reinterpret_cast<const uint8_t *>(&Guid);
    Out.insert(Out.end(), Raw, Raw + sizeof(Guid));
  };
  for (const std::string &W : Words) {
    if (W == "A" || W == "B" || W == "C") {
      PushGuid(EFI_DEP_PUSH, W == "A" ? A : W == "B" ? B : C);
    } else if (W == "BEFORE-A" || W == "AFTER-A") {
      PushGuid(W == "BEFORE-A" ? EFI_DEP_BEFORE : EFI_DEP_AFTER, A);
    } else {
      bool Found = false;
      // The word is looked up among the names the simulator itself gives the opcodes, so renaming
      // one there makes its word unknown here. The bound includes EFI_DEP_SOR, or the SOR rows
      // could not be assembled.
      for (EFI_DEP_OPCODE Op = 0; Op <= EFI_DEP_SOR; Op++) {
        if (W == sim::DepexOpcodeName(Op)) {
          Out.push_back(Op);
          Found = true;
        }
      }
      // This marks the test as failed without stopping it, and the body comes back with the
      // unknown word left out.
      if (!Found) ADD_FAILURE() << "no opcode " << W;
    }
  }
  return Out;
}

// Uses EXPECT because gtest's fatal assertions work only in functions returning void. When parsing
// fails, the test is marked failed with the parser's message and the caller still gets an
// Expression to go on with.
sim::Depex ParseOrFail(const Bytes &Body) {
  sim::Depex Expression;
  std::string Error;
  EXPECT_TRUE(sim::ParseDepex(Body.data(), Body.size(), &Expression, &Error)) << Error;
  return Expression;
}

// AND needs two values: in A AND END the push fills offsets 0 to 16, so AND stands at 17 and finds
// only one. END needs exactly one value, so both 0 and 2 are refused. SOR, BEFORE and AFTER may
// only come first, and the last two also demand END right after their GUID with nothing behind it.
TEST(Depex, MalformedExpressionsAreRefusedWithTheirReason) {
  struct Case {
    Bytes Body;
    const char *Reason;
  } Cases[] = {
      {{}, "empty"},
      {Assemble({"A"}), "no END"},
      {Assemble({"A", "B", "AND"}), "no END"},
      {Assemble({"A", "AND", "END"}), "AND at offset 17: stack underflow (1 values)"},
      {Assemble({"OR", "END"}), "OR at offset 0: stack underflow (0 values)"},
      {Assemble({"NOT", "END"}), "NOT at offset 0: stack underflow"},
      {Assemble({"END"}), "END at offset 0 leaves 0 values"},
      {Assemble({"A", "B", "END"}), "END at offset 34 leaves 2 values"},
      {Assemble({"TRUE", "END", "TRUE"}), "1 bytes after END"},
      {Assemble({"TRUE", "END", "END"}), "1 bytes after END"},
      {Bytes{EFI_DEP_PUSH, 1, 2, 3}, "PUSH at offset 0: GUID cut short"},
      {Bytes{0x0A, EFI_DEP_END}, "unknown opcode 0x0A at offset 0"},
      {Bytes{EFI_DEP_TRUE, 0xFF, EFI_DEP_END}, "unknown opcode 0xFF at offset 1"},
      {Assemble({"TRUE", "SOR", "END"}), "SOR at offset 1: allowed only as the first opcode"},
      {Assemble({"SOR", "END"}), "END at offset 1 leaves 0 values"},
      {Assemble({"TRUE", "BEFORE-A", "END"}), "BEFORE at offset 1: allowed only as the first"},
      {Assemble({"AFTER-A", "TRUE", "END"}), "AFTER must be followed by END alone"},
      {Assemble({"BEFORE-A"}), "BEFORE must be followed by END alone"},
      {Assemble({"BEFORE-A", "END", "END"}), "BEFORE must be followed by END alone"},
      {Bytes{EFI_DEP_AFTER, 1, 2}, "AFTER at offset 0: GUID cut short"},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Reason);
    sim::Depex Expression;
    std::string Error;
    EXPECT_FALSE(sim::ParseDepex(Each.Body.data(), Each.Body.size(), &Expression, &Error));
    // The reason is matched as a part of the message, so a row need not spell out the whole text.
    EXPECT_NE(Error.find(Each.Reason), std::string::npos) << Error;
    EXPECT_EQ(Error.find('\n'), std::string::npos);
  }
}

TEST(Depex, WellFormedExpressionsEncodeBackAndReadAsText) {
  struct Case {
    std::vector<std::string> Words;
    const char *Text;
  } Cases[] = {
      {{"TRUE", "END"}, "TRUE END"},
      {{"A", "NOT", "END"}, "PUSH A0000000-0000-0000-0000-000000000001 NOT END"},
      {{"SOR", "FALSE", "TRUE", "OR", "END"}, "SOR FALSE TRUE OR END"},
      {{"BEFORE-A", "END"}, "BEFORE A0000000-0000-0000-0000-000000000001 END"},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Text);
    const Bytes Body = Assemble(Each.Words);
    const sim::Depex Expression = ParseOrFail(Body);
    // Encoding has to give back the very bytes that were parsed, which fails if the parser drops,
    // reorders or alters an operation or its GUID.
    EXPECT_EQ(sim::EncodeDepex(Expression), Body);
    EXPECT_EQ(sim::FormatDepex(Expression), Each.Text);
  }
}

TEST(Depex, KnownGuidsReadByName) {
  const Bytes Body = Assemble({"TRUE", "END"});
  sim::Depex Expression = ParseOrFail(Body);
  sim::DepexOp Push;
  Push.Opcode = EFI_DEP_PUSH;
  Push.Guid = gEfiCpuArchProtocolGuid;
  // The push is put straight into the parsed operations. The result would leave two values at END,
  // which the parser refuses, but FormatDepex writes it out all the same.
  Expression.Ops.insert(Expression.Ops.begin(), Push);
  EXPECT_EQ(sim::FormatDepex(Expression), "PUSH gEfiCpuArchProtocolGuid TRUE END");
}

// Each expression against every protocol set {}, {A}, ..., {A,B,C}: the
// outcome for set bits 0..7 (bit 0 A, bit 1 B, bit 2 C) as a string of
// H (holds), F (fails), S (awaits Schedule) and O (awaits its ordering file).
TEST(Depex, EvaluationAgainstEveryProtocolSet) {
  struct Case {
    std::vector<std::string> Words;
    const char *Outcomes; // for sets 0b000 .. 0b111
  } Cases[] = {
      {{"TRUE", "END"}, "HHHHHHHH"},
      {{"FALSE", "END"}, "FFFFFFFF"},
      {{"A", "END"}, "FHFHFHFH"},
      {{"A", "NOT", "END"}, "HFHFHFHF"},
      {{"A", "B", "AND", "END"}, "FFFHFFFH"},
      {{"A", "B", "OR", "END"}, "FHHHFHHH"},
      {{"A", "B", "AND", "C", "AND", "END"}, "FFFFFFFH"},
      {{"A", "B", "C", "OR", "AND", "END"}, "FFFHFHFH"},
      {{"A", "B", "AND", "NOT", "C", "OR", "END"}, "HHHFHHHH"},
      {{"A", "A", "AND", "END"}, "FHFHFHFH"},
      {{"FALSE", "NOT", "A", "AND", "END"}, "FHFHFHFH"},
      {{"SOR", "A", "END"}, "SSSSSSSS"},
      {{"BEFORE-A", "END"}, "OOOOOOOO"},
      {{"AFTER-A", "END"}, "OOOOOOOO"},
  };
  // A GUID's index here is its bit in Set, so the order must stay A, B, C for the outcome strings
  // to fit.
  const EFI_GUID *Guids[] = {&A, &B, &C};
  for (const Case &Each : Cases) {
    const sim::Depex Expression = ParseOrFail(Assemble(Each.Words));
    SCOPED_TRACE(sim::FormatDepex(Expression));
    std::string Got;
    for (unsigned Set = 0; Set < 8; Set++) {
      auto Present = [&](const EFI_GUID &Guid) {
        for (unsigned Bit = 0; Bit < 3; Bit++) {
          // The shift binds tighter than the mask. For Set 5, binary 101, A gives 5 & 1 = 1, B
          // gives 2 & 1 = 0 and C gives 1 & 1 = 1, so A and C are present.
          if (sim::SameGuid(Guid, *Guids[Bit])) return (Set >> Bit & 1) != 0;
        }
        return false;
      };
      const sim::DepexVerdict Verdict = sim::EvaluateDepex(Expression, Present);
      const char Letters[] = {'H', 'F', 'S', 'O'};
      // The outcome's numeric value picks the letter, so Letters must follow the order of the
      // DepexOutcome enumerators, and a new outcome needs a letter of its own.
      Got += Letters[static_cast<int>(Verdict.Outcome)];
      // The missing list names exactly the pushed GUIDs that are absent, once each.
      for (const EFI_GUID &Missing : Verdict.Missing)
        EXPECT_FALSE(Present(Missing));
      for (const EFI_GUID &Found : Verdict.Present)
        EXPECT_TRUE(Present(Found));
    }
    // The position of a differing letter is the number of the set that went wrong. In A B AND NOT
    // C OR, position 3 is F because A and B are there without C; at position 7 C turns it back to
    // H.
    EXPECT_EQ(Got, Each.Outcomes);
  }
}

TEST(Depex, MissingListsEachAbsentGuidOnceInPushOrder) {
  // With only A present, C AND A is false, AND C keeps it false and OR B does not rescue it. C is
  // pushed twice but may be listed once, at the place of its first push, ahead of B.
  const sim::Depex Expression =
      ParseOrFail(Assemble({"C", "A", "AND", "C", "AND", "B", "OR", "END"}));
  const sim::DepexVerdict Verdict =
      sim::EvaluateDepex(Expression, [](const EFI_GUID &G) { return sim::SameGuid(G, A); });
  EXPECT_EQ(Verdict.Outcome, sim::DepexOutcome::Fails);
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(Verdict.Missing.size(), 2u);
  EXPECT_TRUE(sim::SameGuid(Verdict.Missing[0], C));
  EXPECT_TRUE(sim::SameGuid(Verdict.Missing[1], B));
  ASSERT_EQ(Verdict.Present.size(), 1u);
  EXPECT_TRUE(sim::SameGuid(Verdict.Present[0], A));
}

TEST(Depex, ScheduleLiftsSorAndADispatchedNeighbourReleasesOrdering) {
  auto None = [](const EFI_GUID &) { return false; };
  auto All = [](const EFI_GUID &) { return true; };
  const sim::Depex Sor = ParseOrFail(Assemble({"SOR", "A", "END"}));
  // Once scheduled, SOR no longer decides anything and the rest of the expression does: A holds
  // with every protocol present and fails with none.
  EXPECT_EQ(sim::EvaluateDepex(Sor, All, /*Scheduled=*/true).Outcome, sim::DepexOutcome::Holds);
  EXPECT_EQ(sim::EvaluateDepex(Sor, None, /*Scheduled=*/true).Outcome, sim::DepexOutcome::Fails);
  const sim::Depex Before = ParseOrFail(Assemble({"BEFORE-A", "END"}));
  // The GUID after BEFORE names a file, not a protocol, so the verdict still waits although every
  // protocol is reported present.
  const sim::DepexVerdict Waiting = sim::EvaluateDepex(Before, All);
  EXPECT_EQ(Waiting.Outcome, sim::DepexOutcome::AwaitsFile);
  EXPECT_TRUE(sim::SameGuid(Waiting.File, A));
  // The last argument answers whether a file has been dispatched. Its yes for A is enough, even
  // with no protocol present.
  EXPECT_EQ(
      sim::EvaluateDepex(Before, None, false, [](const EFI_GUID &G) { return sim::SameGuid(G, A); })
          .Outcome,
      sim::DepexOutcome::Holds);
}

} // namespace
