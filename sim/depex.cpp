/*
 * Parses, encodes, prints and evaluates dependency expressions, which are postfix programs over a
 * stack of truth values. ParseDepex checks the stack depth without evaluating anything, so a body
 * it accepts cannot underflow in EvaluateDepex. BEFORE and AFTER take a path of their own in both,
 * since they name a file and use no stack. The encoder and the formatter walk the same list of
 * opcodes, END included.
 */
#include "sim/depex.h"

#include <cstdio>
#include <cstring>

#include "sim/firmware.h"
#include "sim/guid_text.h"

namespace sim {
namespace {

std::string At(size_t Offset) {
  return " at offset " + std::to_string(Offset);
}

bool HasGuid(EFI_DEP_OPCODE Opcode) {
  return Opcode == EFI_DEP_PUSH || Opcode == EFI_DEP_BEFORE || Opcode == EFI_DEP_AFTER;
}

// How many values an opcode takes from the stack and leaves on it.
struct StackEffect {
  EFI_DEP_OPCODE Opcode;
  unsigned Takes;
  unsigned Leaves;
};
// BEFORE and AFTER are left out on purpose: ParseDepex takes a named opcode without an entry here
// as one that is allowed only first.
constexpr StackEffect StackEffects[] = {
    {EFI_DEP_PUSH, 0, 1}, {EFI_DEP_AND, 2, 1},   {EFI_DEP_OR, 2, 1},  {EFI_DEP_NOT, 1, 1},
    {EFI_DEP_TRUE, 0, 1}, {EFI_DEP_FALSE, 0, 1}, {EFI_DEP_SOR, 0, 0}, {EFI_DEP_END, 1, 0},
};

const StackEffect *EffectOf(EFI_DEP_OPCODE Opcode) {
  for (const StackEffect &Effect : StackEffects) {
    if (Effect.Opcode == Opcode) return &Effect;
  }
  return nullptr;
}

// BEFORE GUID END or AFTER GUID END, nothing else.
bool ParseOrdering(const uint8_t *Data, size_t Size, Depex *Out, std::string *Error) {
  const char *Name = DepexOpcodeName(Data[0]);
  if (Size < sizeof(EFI_DEP_GUID_OPERATION)) {
    *Error = std::string(Name) + " at offset 0: GUID cut short";
    return false;
  }
  DepexOp Op;
  Op.Opcode = Data[0];
  std::memcpy(&Op.Guid, Data + OFFSET_OF(EFI_DEP_GUID_OPERATION, Guid), sizeof(EFI_GUID));
  const size_t EndAt = sizeof(EFI_DEP_GUID_OPERATION);
  // The size is compared with EndAt first, so Data[EndAt] is read only when that byte exists. With
  // a one-byte opcode and a 16-byte GUID, EndAt is 17 and the whole body must be 18 bytes.
  if (Size == EndAt || Data[EndAt] != EFI_DEP_END || Size != EndAt + 1) {
    *Error = std::string(Name) + " must be followed by END alone";
    return false;
  }
  // A default DepexOp is END, which closes the list.
  Out->Ops = {Op, DepexOp{}};
  return true;
}

} // namespace

const char *DepexOpcodeName(EFI_DEP_OPCODE Opcode) {
  // Indexed by the opcode's value, so the order of the names must follow the opcode numbers.
  static const char *const Names[] = {"BEFORE", "AFTER", "PUSH",  "AND", "OR",
                                      "NOT",    "TRUE",  "FALSE", "END", "SOR"};
  return Opcode < sizeof(Names) / sizeof(Names[0]) ? Names[Opcode] : nullptr;
}

bool ParseDepex(const uint8_t *Data, size_t Size, Depex *Out, std::string *Error) {
  // Cleared at once, so nothing from an earlier parse remains. After a later failure Ops may hold
  // the opcodes read so far, and only a true result makes it usable.
  Out->Ops.clear();
  if (Size == 0) {
    *Error = "DEPEX is empty: no END";
    return false;
  }
  if (Data[0] == EFI_DEP_BEFORE || Data[0] == EFI_DEP_AFTER)
    return ParseOrdering(Data, Size, Out, Error);
  // Number of values on the stack at this point. PUSH A PUSH B AND END takes it through 1, 2 and
  // 1, and END then finds the single value it needs.
  size_t Depth = 0;
  for (size_t Offset = 0; Offset < Size;) {
    const EFI_DEP_OPCODE Opcode = Data[Offset];
    const StackEffect *Effect = EffectOf(Opcode);
    if (Effect == nullptr && DepexOpcodeName(Opcode) == nullptr) {
      char Hex[8];
      std::snprintf(Hex, sizeof(Hex), "0x%02X", Opcode);
      *Error = std::string("unknown opcode ") + Hex + At(Offset);
      return false;
    }
    // BEFORE and AFTER at offset 0 have gone to ParseOrdering, so a missing effect here means one
    // of them further in.
    if (Effect == nullptr || (Opcode == EFI_DEP_SOR && Offset != 0)) {
      *Error =
          std::string(DepexOpcodeName(Opcode)) + At(Offset) + ": allowed only as the first opcode";
      return false;
    }
    DepexOp Op;
    Op.Opcode = Opcode;
    size_t Length = 1;
    if (HasGuid(Opcode)) {
      // Compared as a remainder, which cannot wrap because Offset is below Size. It also keeps
      // Offset + Length within the body.
      if (Size - Offset < sizeof(EFI_DEP_GUID_OPERATION)) {
        *Error = std::string("PUSH") + At(Offset) + ": GUID cut short";
        return false;
      }
      std::memcpy(&Op.Guid, Data + Offset + OFFSET_OF(EFI_DEP_GUID_OPERATION, Guid),
                  sizeof(EFI_GUID));
      Length = sizeof(EFI_DEP_GUID_OPERATION);
    }
    // END is let through so that the check below reports a wrong number of values, zero included,
    // in its own words.
    if (Depth < Effect->Takes && Opcode != EFI_DEP_END) {
      *Error = std::string(DepexOpcodeName(Opcode)) + At(Offset) + ": stack underflow (" +
               std::to_string(Depth) + " values)";
      return false;
    }
    Out->Ops.push_back(Op);
    if (Opcode == EFI_DEP_END) {
      if (Depth != 1) {
        *Error = "END" + At(Offset) + " leaves " + std::to_string(Depth) + " values, not one";
        return false;
      }
      if (Offset + 1 != Size) {
        *Error = std::to_string(Size - Offset - 1) + " bytes after END";
        return false;
      }
      return true;
    }
    Depth = Depth - Effect->Takes + Effect->Leaves;
    Offset += Length;
  }
  *Error = "no END";
  return false;
}

std::vector<uint8_t> EncodeDepex(const Depex &Expression) {
  std::vector<uint8_t> Bytes;
  for (const DepexOp &Op : Expression.Ops) {
    Bytes.push_back(Op.Opcode);
    if (!HasGuid(Op.Opcode)) continue;
    // Copies the GUID as it lies in memory, the counterpart of the memcpy in ParseDepex, so a
    // parsed body encodes back to the same bytes.
    const uint8_t *Guid = reinterpret_cast<const uint8_t *>(&Op.Guid);
    Bytes.insert(Bytes.end(), Guid, Guid + sizeof(EFI_GUID));
  }
  return Bytes;
}

std::string FormatDepex(const Depex &Expression) {
  std::string Text;
  for (const DepexOp &Op : Expression.Ops) {
    if (!Text.empty()) Text += ' ';
    const char *Name = DepexOpcodeName(Op.Opcode);
    Text += Name ? Name : "?";
    if (!HasGuid(Op.Opcode)) continue;
    const char *Known = KnownGuidName(Op.Guid);
    Text += ' ';
    Text += Known ? std::string(Known) : FormatGuid(Op.Guid);
  }
  return Text;
}

namespace {

// Keeps the order of first pushes: the set answers whether the GUID was seen, the list holds the
// order.
void NoteOnce(std::vector<EFI_GUID> &List, GuidSet &Noted, const EFI_GUID &Guid) {
  if (Noted.insert(Guid).second) List.push_back(Guid);
}

} // namespace

DepexVerdict EvaluateDepex(const Depex &Expression, const ProtocolPresence &Present, bool Scheduled,
                           const ProtocolPresence &FileDispatchable) {
  DepexVerdict Verdict;
  // An expression without opcodes keeps the default outcome, Fails.
  if (Expression.Ops.empty()) return Verdict;
  const DepexOp &First = Expression.Ops.front();
  if (First.Opcode == EFI_DEP_BEFORE || First.Opcode == EFI_DEP_AFTER) {
    Verdict.File = First.Guid;
    // An empty FileDispatchable counts as no, and is tested first because calling an empty
    // std::function throws.
    const bool Neighbour = FileDispatchable && FileDispatchable(First.Guid);
    Verdict.Outcome = Neighbour ? DepexOutcome::Holds : DepexOutcome::AwaitsFile;
    return Verdict;
  }
  std::vector<bool> Stack;
  GuidSet Noted; // a GUID is present or missing, so one set serves both lists
  for (const DepexOp &Op : Expression.Ops) {
    bool Value = false;
    switch (Op.Opcode) {
    case EFI_DEP_PUSH:
      Value = Present(Op.Guid);
      // Both lists are filled whatever the result: PUSH A PUSH B OR with only A installed holds,
      // yet B is listed as missing.
      NoteOnce(Value ? Verdict.Present : Verdict.Missing, Noted, Op.Guid);
      Stack.push_back(Value);
      continue;
    case EFI_DEP_TRUE:
    case EFI_DEP_FALSE:
      Stack.push_back(Op.Opcode == EFI_DEP_TRUE);
      continue;
    case EFI_DEP_NOT:
      // A hand-built expression may underflow; it then ends as Fails rather than reading an empty
      // stack.
      if (Stack.empty()) return Verdict;
      Stack.back() = !Stack.back();
      continue;
    case EFI_DEP_AND:
    case EFI_DEP_OR:
      if (Stack.size() < 2) return Verdict;
      Value = Stack.back();
      Stack.pop_back();
      Stack.back() = Op.Opcode == EFI_DEP_AND ? (Stack.back() && Value) : (Stack.back() || Value);
      continue;
    default:
      continue; // SOR is judged below; END closes the walk
    }
  }
  const bool Holds = Stack.size() == 1 && Stack.back();
  // Judged after the walk, so a driver still held by SOR also gets its lists of present and
  // missing protocols.
  if (First.Opcode == EFI_DEP_SOR && !Scheduled) {
    Verdict.Outcome = DepexOutcome::AwaitsSchedule;
    return Verdict;
  }
  Verdict.Outcome = Holds ? DepexOutcome::Holds : DepexOutcome::Fails;
  return Verdict;
}

} // namespace sim
