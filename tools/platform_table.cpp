// Writes the platform's tables as JSON for the QEMU runner, so that it keeps
// no copy of its own: every service's parameters in list order (the
// comparison reads the kind of each logged argument from them), the board's
// protocols, the Setup variable's defaults, the GCD type names the options
// take and the PCI I/O instance limit (the random scenarios draw from them).
//
//   platform_table FILE
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/scenario.h"
#include "platform/scenario_values.h"
#include "platform/service_args.h"
#include "platform/services.h"
#include "platform/setup_defaults.h"

namespace {

using json = nlohmann::ordered_json;

const char *KindName(platform::ArgKind Kind) {
  switch (Kind) {
  case platform::ArgKind::Value:
    return "value";
  case platform::ArgKind::Pointer:
    return "pointer";
  case platform::ArgKind::Guid:
    return "guid";
  case platform::ArgKind::Text:
    return "text";
  case platform::ArgKind::Pointee:
    return "pointee";
  }
  return "?";
}

json ArgJson(const platform::ArgDecl &Arg) {
  return {{"name", Arg.Name},
          {"kind", KindName(Arg.Kind)},
          {"align", Arg.Align},
          {"null", Arg.Null == platform::ArgNull::Refused ? "refused" : "allowed"}};
}

json ServiceJson(platform::Service Id) {
  const platform::ServiceArgs &Declared = platform::ArgsOf(Id);
  json Args = json::array();
  for (const platform::ArgDecl &Arg : Declared.Args)
    if (Arg.Name != nullptr) Args.push_back(ArgJson(Arg));
  json Service = {{"name", platform::ServiceName(Id)}, {"args", Args}};
  // The pair every variadic tail repeats, as the simulator reads it.
  if (Declared.GuidPairs) {
    const size_t Count = Args.size();
    Service["repeats"] = {ArgJson(*platform::ArgOf(Id, Count)),
                          ArgJson(*platform::ArgOf(Id, Count + 1))};
  }
  return Service;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: platform_table FILE\n");
    return 2;
  }
  json Services = json::array();
  for (size_t Index = 0; Index < platform::ServiceCount; Index++)
    Services.push_back(ServiceJson(static_cast<platform::Service>(Index)));
  std::ofstream Out(argv[1]);
  json Protocols = json::array();
  for (platform::BootProtocol Protocol : platform::AllBootProtocols)
    Protocols.push_back(platform::BootProtocolName(Protocol));
  json GcdTypes = json::array();
  for (EFI_GCD_MEMORY_TYPE Type = 0; platform::GcdTypeOptionName(Type) != nullptr; Type++)
    GcdTypes.push_back(platform::GcdTypeOptionName(Type));
  const json Setup = {{"default_size", platform::DefaultSetupSize},
                      {"usb_enable_offset", platform::SetupUsbEnableOffset}};
  Out << json{{"services", Services},
              {"protocols", Protocols},
              {"setup", Setup},
              {"gcd_types", GcdTypes},
              {"max_pci_io_instances", platform::MaxPciIoInstances}}
             .dump(1)
      << "\n";
  Out.close();
  if (!Out) {
    std::fprintf(stderr, "platform_table: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
