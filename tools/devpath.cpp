// devpath: the firmware's text-to-device-path converter on the host, over a
// malloc-backed pool, for checking what a device path text becomes.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "devicepath/text_to_device_path.h"
#include "sim/bounded_read.h"
#include "tools/block_streams.h"
#include "tools/devpath_boot.h"
#include "tools/devpath_load_option.h"
#include "tools/devpath_nodes.h"
#include "tools/devpath_text_check.h"
#include "tools/malloc_pool.h"
#include "tools/standard_streams.h"
#include "tools/text_format.h"
#include "tools/version.h"

namespace {

// Exit statuses; the most severe one met wins.
constexpr int ExitConverted = 0;
// The numbers rise with severity, because results are merged with std::max: a text that gives no
// path (1) and also leaks pool memory (3) ends in 3. A new status has to fit that order.
constexpr int ExitNoPath = 1;
constexpr int ExitUsage = 2;
constexpr int ExitInternal = 3;

enum class OutputMode { Hex, Nodes, Raw };

const char *const Description =
    "Converts UEFI device path texts into binary device paths with the firmware's\n"
    "own converter, and prints each path as hex on one line; with --to-text, binary\n"
    "paths back into text; decodes and builds EFI_LOAD_OPTIONs (Boot#### variables).";

const char *const Footer =
    "Texts are read from the command line, or from standard input one per line\n"
    "when none is given (a line's trailing CR is dropped). Texts are UTF-8 and reach\n"
    "the converter as UTF-16. Put '--' before a text that starts with '-'.\n"
    "\n"
    "Output:\n"
    "  default  one line per text: the whole path, e.g. 7F FF 04 00\n"
    "  --nodes  one line per node, each path closed by its end-of-path line:\n"
    "           type 0x04 subtype 0x04 length 18: 04 04 12 00 ...\n"
    "           type 0x7F subtype 0x01 length 4 (end of instance): 7F 01 04 00\n"
    "           type 0x7F subtype 0xFF length 4 (end of path): 7F FF 04 00\n"
    "  --raw    the binary path itself (exactly one TEXT)\n"
    "\n"
    "A text that converts to no path (the empty text, a node that makes the path\n"
    "invalid, no pool memory), or one with a node that gives no node (its data\n"
    "too long for a node's 16-bit length, no pool memory), gives a message on\n"
    "standard error and no path; reading standard input, it also gives an empty\n"
    "line, so output lines match input lines.\n"
    "\n"
    "Exit status: 0 all texts converted, 1 some text gave no path, 2 usage error,\n"
    "invalid UTF-8, or a read error on standard input or write error on standard\n"
    "output, 3 internal error (pool leaked by a conversion).\n"
    "\n"
    "Binary to text:\n"
    "  --to-text HEX...       each HEX a whole binary path (blanks allowed between\n"
    "                         bytes), one text per line; no HEX: hex lines on\n"
    "                         standard input. A refused path prints an empty line\n"
    "                         and a reason on standard error (exit status 1).\n"
    "  --to-text --raw-input FILE   the binary path in FILE\n"
    "\n"
    "Load options:\n"
    "  --load-option FILE     decodes an EFI_LOAD_OPTION: lines 'attributes 0x...',\n"
    "                         'description ...', 'path ...', 'optional data HEX'. A\n"
    "                         FILE named *-8be4df61-93ca-11d2-aa0d-00e098032b8c (as\n"
    "                         efivarfs names Boot####) starts with the 4 variable\n"
    "                         attribute bytes. Malformed: exit 1, the reason names\n"
    "                         the offset.\n"
    "  --make-load-option DESCRIPTION TEXT [--attributes N] [--optional-data HEX]\n"
    "                         writes the bare EFI_LOAD_OPTION to standard output;\n"
    "                         attributes default to 1 (active).\n"
    "\n"
    "Example:\n"
    "  devpath --nodes 'PciRoot(0x0)/Pci(0x1F,0x2)'\n"
    "  printf 'Foo(1)\\nBar,Baz\\n' | devpath\n"
    "  devpath --to-text '02 01 0C 00 D0 41 03 0A 00 00 00 00 7F FF 04 00'\n"
    "  devpath --load-option "
    "/sys/firmware/efi/efivars/Boot0001-8be4df61-93ca-11d2-aa0d-00e098032b8c\n"
    "\n"
    "A node text Name(...) whose Name is no keyword becomes a file path node of the\n"
    "whole text: a warning names it (and the standard text for spellings such as\n"
    "File(...) or SCSI(...)); --strict refuses the text (exit status 1).\n"
    "'devpath boot COMMAND' manages boot entries; see 'devpath boot --help'. A text\n"
    "'boot' to convert goes after '--'.";

// Warns of each node text Name(...) that names no keyword; true when the
// text may convert (none, or not Strict).
bool CheckNodeNames(const std::string &Label, const std::u16string &Text, bool Strict) {
  // Each odd name gets its own message. For an odd Foo(1) without Strict it is a warning and the
  // result is true; with Strict it is an error and the result is false.
  const std::vector<devpath::NonKeywordNode> Odd = devpath::NonKeywordNodes(Text);
  for (const devpath::NonKeywordNode &Node : Odd)
    std::cerr << "devpath: " << (Strict ? "" : "warning: ") << Label << ": "
              << devpath::NonKeywordLine(Node) << '\n';
  return Odd.empty() || !Strict;
}

// Everything devpath prints as its result goes through this, in blocks.
tools::BlockWriter &Out() {
  // Built on first use and destroyed at exit, where the destructor flushes once more. That flush
  // can't change the exit status, so results have to pass through Finished, which flushes while
  // the status can still be raised.
  static tools::BlockWriter Writer(STDOUT_FILENO);
  return Writer;
}

std::string QuotedLabel(std::string_view Text) {
  return "text \"" + std::string(Text) + "\"";
}

// What a message names an input by; made only when there is a message.
struct InputLabel {
  size_t Line;           // from 1; 0 for a command-line argument
  std::string_view Text; // the input as given
  std::string operator()() const {
    if (Line == 0) return QuotedLabel(Text);
    return "line " + std::to_string(Line) + " (" + QuotedLabel(Text) + ")";
  }
};

// Every conversion must give back all it took, and free only what it owns.
int PoolStatus(tools::MallocPool &Pool, const std::string &Label) {
  int Status = ExitConverted;
  if (Pool.LiveCount() != 0) {
    std::cerr << "devpath: internal error: " << Label << ": " << Pool.LiveCount()
              << " pool blocks (" << Pool.LiveBytes() << " bytes) leaked\n";
    Status = ExitInternal;
  }
  if (Pool.BadFrees() != 0) {
    std::cerr << "devpath: internal error: " << Label << ": " << Pool.BadFrees()
              << " frees of memory the pool did not give or had taken back\n";
    Status = ExitInternal;
  }
  if (Pool.BadAllocations() != 0) {
    std::cerr << "devpath: internal error: " << Label << ": " << Pool.BadAllocations()
              << " allocations with a bad pool type or a null buffer pointer\n";
    Status = ExitInternal;
  }
  // Reset only after the messages above have read the counters; the same pool may serve the next
  // text.
  if (Status != ExitConverted) Pool.Reset();
  return Status;
}

// Tests the counters before asking for the label, so that a conversion with nothing to report
// builds no message string.
int PoolStatus(tools::MallocPool &Pool, const InputLabel &Label) {
  if (Pool.LiveCount() == 0 && Pool.BadFrees() == 0 && Pool.BadAllocations() == 0)
    return ExitConverted;
  return PoolStatus(Pool, Label());
}

// Turns UTF-16 texts into printed paths, one Convert call per text, all on one pool. Convert frees
// the path on each way out before it calls PoolStatus, so a block still live at that point is a
// leak. AlignFailures asks for an empty output line in place of a missing path.
class Converter {
public:
  Converter(OutputMode Mode, bool AlignFailures, bool Strict)
      : Mode_(Mode), AlignFailures_(AlignFailures), Strict_(Strict) {}

  // Converts one text and prints its result; returns its exit status.
  int Convert(const InputLabel &Label, const std::u16string &Text) {
    // Three checks follow: names, lost nodes, then a null path. The general message comes last, so
    // it appears only when no lost node explains the failure. An odd Foo(1) without Strict is only
    // warned about, and its path is still printed.
    EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(Text.c_str());
    // A Name(...) that is no keyword becomes a file path node: a path without
    // one needs no look at the names, which keeps the batch converter fast.
    if ((Path == nullptr || devpath::HasFilePathNode(Path)) &&
        !CheckNodeNames(Label(), Text, Strict_)) {
      if (Path != nullptr) BootServices->FreePool(Path);
      if (AlignFailures_) Out().Write("\n");
      return std::max(ExitNoPath, PoolStatus(Pool_, Label));
    }
    // The library drops such a node from the path; the tool gives no path.
    if (Path == nullptr || devpath::MayHaveLostNodes(Text, Path)) {
      // The test above only decides whether this list is made. If it turns out empty, the text
      // goes on as usual, and a null path gets the general message below.
      const std::vector<devpath::LostNode> Lost = devpath::LostNodes(Text);
      if (!Lost.empty()) {
        if (Path != nullptr) BootServices->FreePool(Path);
        for (const devpath::LostNode &Node : Lost)
          std::cerr << "devpath: " << Label() << ": node " << Node.Position << " (" << Node.Keyword
                    << ") gives no node: too long for a node's 16-bit length, or no memory\n";
        if (AlignFailures_) Out().Write("\n");
        return std::max(ExitNoPath, PoolStatus(Pool_, Label));
      }
    }
    int Status = ExitConverted;
    if (Path == nullptr) {
      std::cerr << "devpath: " << Label() << ": conversion gave no device path\n";
      if (AlignFailures_) Out().Write("\n");
      Status = ExitNoPath;
    } else {
      const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Path);
      // Printed before the path is freed, as Bytes points into it.
      Print(Bytes, DevicePathSize(Path));
      BootServices->FreePool(Path);
    }
    return std::max(Status, PoolStatus(Pool_, Label));
  }

private:
  void Print(const uint8_t *Bytes, size_t Size) {
    // Appends straight to the writer's memory; the single Wrote call at the end does the size
    // check, so a flush never falls in the middle of a path's output.
    std::string &Buffer = Out().Buffer();
    switch (Mode_) {
    case OutputMode::Hex:
      devpath::AppendHex(Buffer, Bytes, Size);
      Buffer += '\n';
      break;
    case OutputMode::Nodes:
      for (const std::string &Line : devpath::NodeLines(Bytes, Size)) {
        Buffer += Line;
        Buffer += '\n';
      }
      break;
    case OutputMode::Raw:
      Buffer.append(reinterpret_cast<const char *>(Bytes), Size);
      break;
    }
    Out().Wrote();
  }

  tools::MallocPool Pool_;
  OutputMode Mode_;
  bool AlignFailures_;
  bool Strict_;
};

// Converted and Texts share one index. An invalid argument ends the run with status 2, while a
// text that merely gives no path is merged into Status and the later ones still run: statuses 0,
// 1, 0 give 1.
int ConvertArguments(Converter &Tool, const std::vector<std::string> &Texts) {
  // Check every text first, so that bad input gives no partial output.
  std::vector<std::u16string> Converted(Texts.size());
  for (size_t Index = 0; Index < Texts.size(); Index++) {
    std::string Error;
    if (!devpath::Utf8ToUtf16(Texts[Index], Converted[Index], Error)) {
      std::cerr << "devpath: argument " << Index + 1 << ": " << Error << '\n';
      return ExitUsage;
    }
  }
  int Status = ExitConverted;
  for (size_t Index = 0; Index < Texts.size() && !Out().Failed(); Index++) {
    Status = std::max(Status, Tool.Convert(InputLabel{0, Texts[Index]}, Converted[Index]));
  }
  return Status;
}

// Converts each line before reading the next, so unlike the argument form it can't check all input
// first. An invalid line gets a message, an empty output line and status 2, and the lines after it
// still run.
int ConvertStandardInput(Converter &Tool) {
  int Status = ExitConverted;
  tools::LineReader Input(STDIN_FILENO, &Out());
  std::string_view Line;
  std::u16string Text;
  std::string Error;
  // Failed is tested first, so a broken output stops the loop without waiting for another line.
  // Number also rises on continue, which keeps it equal to the input's line number.
  for (size_t Number = 1; !Out().Failed() && Input.Next(Line); Number++) {
    // Just one CR goes: Foo(1) followed by CR LF converts as Foo(1). The empty test guards back(),
    // which needs at least one character.
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    if (!devpath::Utf8ToUtf16(Line, Text, Error)) {
      std::cerr << "devpath: line " << Number << ": " << Error << '\n';
      Out().Write("\n");
      Status = std::max(Status, ExitUsage);
      continue;
    }
    Status = std::max(Status, Tool.Convert(InputLabel{Number, Line}, Text));
  }
  if (Input.Failed()) {
    std::cerr << "devpath: cannot read standard input\n";
    Status = std::max(Status, ExitUsage);
  }
  return Status;
}

// One binary path to its text line; a refused path gives an empty line.
// Label() names the input, made only for a message.
template <typename LabelFn>
int PrintPathText(tools::MallocPool &Pool, const LabelFn &Label, const std::vector<uint8_t> &Bytes,
                  std::string &Text) {
  std::string Reason;
  int Status = ExitConverted;
  // Text is reused from one line to the next; without this, a refusal that leaves it alone would
  // print the previous path's text.
  Text.clear();
  if (!devpath::PathText(Bytes.data(), Bytes.size(), Text, Reason)) {
    std::cerr << "devpath: " << Label() << ": " << Reason << '\n';
    Status = ExitNoPath;
  }
  std::string &Buffer = Out().Buffer();
  Buffer += Text;
  Buffer += '\n';
  Out().Wrote();
  // Skips building the label when there is nothing to report. The pool's status can only raise
  // Status: a refused path that also leaked gives 3.
  if (Pool.LiveCount() == 0 && Pool.BadFrees() == 0 && Pool.BadAllocations() == 0) return Status;
  return std::max(Status, PoolStatus(Pool, Label()));
}

// The label is the input's number: "argument N" or "line N".
struct HexInput {
  const char *Kind;
  size_t Number;
  std::string Label() const { return Kind + std::to_string(Number); }
};

// Buffers kept from one line to the next, so a batch allocates nothing per line.
struct HexScratch {
  std::vector<uint8_t> Bytes;
  std::string Text;
};

int HexToText(tools::MallocPool &Pool, const HexInput &Input, std::string_view Hex,
              HexScratch &Scratch) {
  std::string Reason;
  // Refused hex gives an empty line for command-line arguments too, whereas Converter prints one
  // only when told to align failures.
  if (!devpath::ParseHexText(Hex, Scratch.Bytes, Reason)) {
    std::cerr << "devpath: " << Input.Label() << ": " << Reason << '\n';
    Out().Write("\n");
    return ExitNoPath;
  }
  return PrintPathText(
      Pool, [&Input] { return Input.Label(); }, Scratch.Bytes, Scratch.Text);
}

// Binary paths and load options are small; the cap refuses a device or an
// endless file before anything is read.
constexpr size_t InputFileCap = 16u << 20;

// Prints the reason itself; both callers answer false with ExitUsage, so an unreadable file ends
// in 2 and one with malformed contents in 1.
bool ReadWholeFile(const std::string &Name, const char *What, std::vector<uint8_t> &Bytes) {
  std::string Error;
  if (sim::ReadBoundedFile(Name, InputFileCap, What, &Bytes, &Error)) return true;
  std::cerr << "devpath: " << Error << '\n';
  return false;
}

// Takes one of three sources: the raw file, else the arguments, else standard input. The file has
// to be tried first, because Hex is empty then as well, and an empty Hex means standard input.
int ToText(const std::vector<std::string> &Hex, const std::string &RawInput) {
  tools::MallocPool Pool;
  HexScratch Scratch;
  if (!RawInput.empty()) {
    std::vector<uint8_t> Bytes;
    if (!ReadWholeFile(RawInput, "binary path file", Bytes)) return ExitUsage;
    return PrintPathText(
        Pool, [&RawInput] { return RawInput; }, Bytes, Scratch.Text);
  }
  int Status = ExitConverted;
  for (size_t Index = 0; Index < Hex.size() && !Out().Failed(); Index++)
    Status = std::max(Status, HexToText(Pool, {"argument ", Index + 1}, Hex[Index], Scratch));
  if (!Hex.empty()) return Status;
  tools::LineReader Input(STDIN_FILENO, &Out());
  std::string_view Line;
  for (size_t Number = 1; !Out().Failed() && Input.Next(Line); Number++) {
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    Status = std::max(Status, HexToText(Pool, {"line ", Number}, Line, Scratch));
  }
  if (Input.Failed()) {
    std::cerr << "devpath: cannot read standard input\n";
    Status = std::max(Status, ExitUsage);
  }
  return Status;
}

int DecodeLoadOptionFile(const std::string &Name) {
  std::vector<uint8_t> Bytes;
  if (!ReadWholeFile(Name, "load option file", Bytes)) return ExitUsage;
  // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept;
  // dir/Boot0001 gives Boot0001.
  std::string Base = Name.substr(Name.find_last_of('/') + 1);
  if (devpath::IsEfivarfsGlobalVariable(Base)) {
    // The erase below needs these four bytes to exist. After it, the decoder sees a bare
    // EFI_LOAD_OPTION whichever kind of file was named.
    if (Bytes.size() < 4) {
      std::cerr << "devpath: " << Name << ": no 4-byte variable attributes at offset 0\n";
      return ExitNoPath;
    }
    Bytes.erase(Bytes.begin(), Bytes.begin() + 4);
  }
  tools::MallocPool Pool;
  std::vector<std::string> Lines;
  std::string Reason;
  if (!devpath::DecodeLoadOption(Bytes, Lines, Reason)) {
    std::cerr << "devpath: " << Name << ": " << Reason << '\n';
    return std::max(ExitNoPath, PoolStatus(Pool, Name));
  }
  // Printed only after the whole option has decoded, so a refusal leaves standard output empty.
  for (const std::string &Line : Lines) {
    Out().Write(Line);
    Out().Write("\n");
  }
  return PoolStatus(Pool, Name);
}

// Args[0] is the description and Args[1] the path text; main's expected(2) ensures both. The first
// failed check ends the call, and nothing is written until the whole option is encoded.
int MakeLoadOption(const std::vector<std::string> &Args, const std::string &AttributesText,
                   const std::string &OptionalDataText, bool Strict) {
  char *End = nullptr;
  errno = 0;
  // Base 0 lets the prefix choose: 0x10 is 16, 010 is 8, 10 is 10. errno is cleared beforehand, as
  // strtoull sets it on overflow but leaves it alone on success.
  unsigned long long Attributes = std::strtoull(AttributesText.c_str(), &End, 0);
  // An empty string parses as 0 with End at its terminator, so it needs its own test. In 1x, End
  // stops at the x. A leading minus is refused separately because strtoull negates in unsigned
  // arithmetic: -18446744073709551615 would come out as 1.
  if (AttributesText.empty() || *End != 0 || errno != 0 || Attributes > 0xFFFFFFFFull ||
      AttributesText[0] == '-') {
    std::cerr << "devpath: --attributes: not a 32-bit number: " << AttributesText << '\n';
    return ExitUsage;
  }
  std::vector<uint8_t> OptionalData;
  std::string Reason;
  if (!devpath::ParseHexText(OptionalDataText, OptionalData, Reason)) {
    std::cerr << "devpath: --optional-data: " << Reason << '\n';
    return ExitUsage;
  }
  std::u16string Description;
  std::u16string Text;
  std::string Error;
  if (!devpath::Utf8ToUtf16(Args[0], Description, Error) ||
      !devpath::Utf8ToUtf16(Args[1], Text, Error)) {
    std::cerr << "devpath: --make-load-option: " << Error << '\n';
    return ExitUsage;
  }
  if (!CheckNodeNames("text \"" + Args[1] + "\"", Text, Strict)) return ExitNoPath;
  tools::MallocPool Pool;
  EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(Text.c_str());
  if (Path == nullptr) {
    std::cerr << "devpath: text \"" << Args[1] << "\": conversion gave no device path\n";
    return std::max(ExitNoPath, PoolStatus(Pool, "the path"));
  }
  // Copies the whole path, end node included, so that the pool block can be freed at once and
  // encoding works on the copy.
  std::vector<uint8_t> PathBytes(reinterpret_cast<const uint8_t *>(Path),
                                 reinterpret_cast<const uint8_t *>(Path) + DevicePathSize(Path));
  BootServices->FreePool(Path);
  std::vector<uint8_t> Option;
  if (!devpath::EncodeLoadOption(static_cast<uint32_t>(Attributes), Description, PathBytes,
                                 OptionalData, Option, Reason)) {
    std::cerr << "devpath: --make-load-option: " << Reason << '\n';
    return ExitNoPath;
  }
  // The length is given explicitly, as the option contains zero bytes. No line feed follows,
  // because the output is the bare binary.
  Out().Write(std::string_view(reinterpret_cast<const char *>(Option.data()), Option.size()));
  return PoolStatus(Pool, "the path");
}

// Status, unless what went to standard output was lost.
int Finished(int Status) {
  // Kept apart from the test below so that it runs first and in any case. Help goes through
  // std::cout and results through Out(), so both have to succeed.
  const bool Written = Out().Flush();
  if (tools::StandardOutputWritten() && Written) return Status;
  std::cerr << "devpath: cannot write to standard output\n";
  // Lost output raises 0 or 1 to 2 and leaves 3 as it is.
  return std::max(Status, ExitUsage);
}

} // namespace

// Picks one mode per run: boot commands first, then decoding a load option, building one, binary
// to text, and last text to path. Apart from boot, which checks its own output, each mode returns
// through Finished; the usage errors that return directly write only to standard error.
int main(int argc, char **argv) {
  // A reader that goes away is a write error, reported as any other.
  std::signal(SIGPIPE, SIG_IGN);
  // Looks at the first argument alone, so devpath -- boot converts the text boot. The shifted argv
  // makes boot the program name for the inner parser.
  if (argc > 1 && std::strcmp(argv[1], "boot") == 0)
    return devpath::RunBootCommand(argc - 1, argv + 1);
  CLI::App App(Description, "devpath");
  App.footer(Footer);
  App.set_version_flag("--version", "devpath " BP_TOOLS_VERSION);
  std::vector<std::string> Texts;
  bool Nodes = false;
  bool Raw = false;
  bool ToTextMode = false;
  std::string RawInput;
  std::string LoadOption;
  std::vector<std::string> MakeArgs;
  // Kept as text so that the default and a given value go through the same check in
  // MakeLoadOption.
  std::string Attributes = "1";
  std::string OptionalData;
  bool Strict = false;
  App.add_option("TEXT", Texts,
                 "device path texts (with --to-text: HEX paths); none: read standard input");
  CLI::Option *NodesFlag = App.add_flag("--nodes", Nodes, "print one line per node");
  CLI::Option *RawFlag =
      App.add_flag("--raw", Raw, "write the binary path to standard output (one TEXT only)")
          ->excludes(NodesFlag);
  CLI::Option *ToTextFlag =
      App.add_flag("--to-text", ToTextMode, "binary paths (hex) to text, one line each")
          ->excludes(NodesFlag)
          ->excludes(RawFlag);
  App.add_option("--raw-input", RawInput, "with --to-text: the binary path in FILE")
      ->type_name("FILE")
      ->needs(ToTextFlag);
  CLI::Option *LoadFlag =
      App.add_option("--load-option", LoadOption, "decode the EFI_LOAD_OPTION in FILE")
          ->type_name("FILE")
          ->excludes(NodesFlag)
          ->excludes(RawFlag)
          ->excludes(ToTextFlag);
  CLI::Option *MakeFlag =
      App.add_option("--make-load-option", MakeArgs,
                     "DESCRIPTION TEXT: write an EFI_LOAD_OPTION to standard output")
          ->expected(2)
          ->type_name("DESCRIPTION TEXT")
          ->excludes(NodesFlag)
          ->excludes(RawFlag)
          ->excludes(ToTextFlag)
          ->excludes(LoadFlag);
  App.add_option("--attributes", Attributes, "with --make-load-option: attributes (default 1)")
      ->type_name("N")
      ->needs(MakeFlag);
  App.add_option("--optional-data", OptionalData, "with --make-load-option: optional data, hex")
      ->type_name("HEX")
      ->needs(MakeFlag);
  App.add_flag("--strict", Strict,
               "a node text Name(...) that names no keyword is an error, not a file path");
  try {
    // The order of the handlers matters: CallForHelp and CallForVersion both derive from
    // ParseError, whose handler would otherwise turn a help request into status 2.
    App.parse(argc, argv);
  } catch (const CLI::CallForHelp &Help) {
    return Finished(App.exit(Help));
  } catch (const CLI::CallForVersion &Version) {
    return Finished(App.exit(Version));
  } catch (const CLI::ParseError &Error) {
    // Prints the message; the code it returns is dropped in favour of the documented 2.
    App.exit(Error);
    return ExitUsage;
  }
  if ((!LoadOption.empty() || !MakeArgs.empty() || !RawInput.empty()) && !Texts.empty()) {
    std::cerr << "devpath: no TEXT or HEX arguments with --load-option, --make-load-option or "
                 "--raw-input\n"
              << "Run with --help for more information.\n";
    return ExitUsage;
  }
  if (!LoadOption.empty()) return Finished(DecodeLoadOptionFile(LoadOption));
  if (!MakeArgs.empty())
    return Finished(MakeLoadOption(MakeArgs, Attributes, OptionalData, Strict));
  if (ToTextMode) return Finished(ToText(Texts, RawInput));
  // Refuses an empty list as well as two or more texts: it would mean standard input, which may
  // hold many, and raw paths are written with nothing between them.
  if (Raw && Texts.size() != 1) {
    std::cerr << "devpath: --raw takes exactly one TEXT on the command line\n"
              << "Run with --help for more information.\n";
    return ExitUsage;
  }
  OutputMode Mode = Raw ? OutputMode::Raw : Nodes ? OutputMode::Nodes : OutputMode::Hex;
  // An empty Texts means standard input, where a failed text must still give a line, so that in
  // hex output line N belongs to input line N.
  Converter Tool(Mode, Texts.empty(), Strict);
  return Finished(Texts.empty() ? ConvertStandardInput(Tool) : ConvertArguments(Tool, Texts));
}
