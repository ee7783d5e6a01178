// devpath: the firmware's text-to-device-path converter on the host, over the
// simulator's pool, for checking what a device path text becomes.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "devicepath/text_to_device_path.h"
#include "sim/pool.h"
#include "tools/devpath_nodes.h"
#include "tools/standard_streams.h"
#include "tools/text_format.h"
#include "tools/version.h"

namespace {

// Exit statuses; the most severe one met wins.
constexpr int ExitConverted = 0;
constexpr int ExitNoPath = 1;
constexpr int ExitUsage = 2;
constexpr int ExitInternal = 3;

enum class OutputMode { Hex, Nodes, Raw };

const char *const Description =
    "Converts UEFI device path texts into binary device paths with the firmware's\n"
    "own converter, and prints each path as hex on one line.";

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
    "Example:\n"
    "  devpath --nodes 'PciRoot(0x0)/Pci(0x1F,0x2)'\n"
    "  printf 'Foo(1)\\nBar,Baz\\n' | devpath";

class Converter {
public:
  Converter(OutputMode Mode, bool AlignFailures) : Mode_(Mode), AlignFailures_(AlignFailures) {}

  // Converts one text and prints its result; returns its exit status.
  int Convert(const std::string &Label, const std::u16string &Text) {
    size_t ErrorsBefore = Services_.Pool().Errors().size();
    // The library drops such a node from the path; the tool gives no path.
    const std::vector<devpath::LostNode> Lost = devpath::LostNodes(Text);
    if (!Lost.empty()) {
      for (const devpath::LostNode &Node : Lost)
        std::cerr << "devpath: " << Label << ": node " << Node.Position << " (" << Node.Keyword
                  << ") gives no node: too long for a node's 16-bit length, or no memory\n";
      if (AlignFailures_) std::cout << '\n';
      return std::max(ExitNoPath, CheckPool(Label, ErrorsBefore));
    }
    EFI_DEVICE_PATH_PROTOCOL *Path = TextToDevicePath(Text.c_str());
    int Status = ExitConverted;
    if (Path == nullptr) {
      std::cerr << "devpath: " << Label << ": conversion gave no device path\n";
      if (AlignFailures_) std::cout << '\n';
      Status = ExitNoPath;
    } else {
      const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Path);
      Print(Bytes, DevicePathSize(Path));
      BootServices->FreePool(Path);
    }
    return std::max(Status, CheckPool(Label, ErrorsBefore));
  }

private:
  void Print(const uint8_t *Bytes, size_t Size) {
    switch (Mode_) {
    case OutputMode::Hex:
      std::cout << devpath::HexString(Bytes, Size) << '\n';
      break;
    case OutputMode::Nodes:
      for (const std::string &Line : devpath::NodeLines(Bytes, Size))
        std::cout << Line << '\n';
      break;
    case OutputMode::Raw:
      std::cout.write(reinterpret_cast<const char *>(Bytes), static_cast<std::streamsize>(Size));
      break;
    }
    std::cout.flush();
  }

  // Every conversion must give back all it took, and free only what it owns.
  int CheckPool(const std::string &Label, size_t ErrorsBefore) {
    sim::Pool &Pool = Services_.Pool();
    int Status = ExitConverted;
    if (Pool.LiveCount() != 0) {
      std::cerr << "devpath: internal error: " << Label << ": " << Pool.LiveCount()
                << " pool blocks (" << Pool.LiveBytes() << " bytes) leaked\n";
      for (const sim::PoolBlock &Block : Pool.LiveBlocks())
        Pool.Release(Block.Address);
      Status = ExitInternal;
    }
    const std::vector<std::string> &Errors = Pool.Errors();
    for (size_t Index = ErrorsBefore; Index < Errors.size(); Index++) {
      std::cerr << "devpath: internal error: " << Label << ": " << Errors[Index] << '\n';
      Status = ExitInternal;
    }
    return Status;
  }

  sim::ScopedPoolServices Services_;
  OutputMode Mode_;
  bool AlignFailures_;
};

std::string QuotedLabel(const std::string &Text) {
  return "text \"" + Text + "\"";
}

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
  for (size_t Index = 0; Index < Texts.size() && std::cout; Index++) {
    Status = std::max(Status, Tool.Convert(QuotedLabel(Texts[Index]), Converted[Index]));
  }
  return Status;
}

int ConvertStandardInput(Converter &Tool) {
  int Status = ExitConverted;
  std::string Line;
  for (size_t Number = 1; std::cout && std::getline(std::cin, Line); Number++) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    std::string Label = "line " + std::to_string(Number);
    std::u16string Text;
    std::string Error;
    if (!devpath::Utf8ToUtf16(Line, Text, Error)) {
      std::cerr << "devpath: " << Label << ": " << Error << '\n';
      std::cout << '\n';
      Status = std::max(Status, ExitUsage);
      continue;
    }
    Status = std::max(Status, Tool.Convert(Label + " (" + QuotedLabel(Line) + ")", Text));
  }
  if (tools::StandardInputFailed()) {
    std::cerr << "devpath: cannot read standard input\n";
    Status = std::max(Status, ExitUsage);
  }
  return Status;
}

// Status, unless what went to standard output was lost.
int Finished(int Status) {
  if (tools::StandardOutputWritten()) return Status;
  std::cerr << "devpath: cannot write to standard output\n";
  return std::max(Status, ExitUsage);
}

} // namespace

int main(int argc, char **argv) {
  CLI::App App(Description, "devpath");
  App.footer(Footer);
  App.set_version_flag("--version", "devpath " BP_TOOLS_VERSION);
  std::vector<std::string> Texts;
  bool Nodes = false;
  bool Raw = false;
  App.add_option("TEXT", Texts, "device path texts; none: read standard input");
  CLI::Option *NodesFlag = App.add_flag("--nodes", Nodes, "print one line per node");
  App.add_flag("--raw", Raw, "write the binary path to standard output (one TEXT only)")
      ->excludes(NodesFlag);
  try {
    App.parse(argc, argv);
  } catch (const CLI::CallForHelp &Help) {
    return Finished(App.exit(Help));
  } catch (const CLI::CallForVersion &Version) {
    return Finished(App.exit(Version));
  } catch (const CLI::ParseError &Error) {
    App.exit(Error);
    return ExitUsage;
  }
  if (Raw && Texts.size() != 1) {
    std::cerr << "devpath: --raw takes exactly one TEXT on the command line\n"
              << "Run with --help for more information.\n";
    return ExitUsage;
  }
  OutputMode Mode = Raw ? OutputMode::Raw : Nodes ? OutputMode::Nodes : OutputMode::Hex;
  Converter Tool(Mode, Texts.empty());
  return Finished(Texts.empty() ? ConvertStandardInput(Tool) : ConvertArguments(Tool, Texts));
}
