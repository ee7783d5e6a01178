// Writes the simulator's declaration of every service's parameters as JSON,
// in list order, for the runner's comparison: it reads the kinds of each
// logged argument from here rather than keeping a table of its own.
//
//   service_table FILE
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/service_args.h"
#include "platform/services.h"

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
    std::fprintf(stderr, "usage: service_table FILE\n");
    return 2;
  }
  json Services = json::array();
  for (size_t Index = 0; Index < platform::ServiceCount; Index++)
    Services.push_back(ServiceJson(static_cast<platform::Service>(Index)));
  std::ofstream Out(argv[1]);
  Out << json{{"services", Services}}.dump(1) << "\n";
  Out.close();
  if (!Out) {
    std::fprintf(stderr, "service_table: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
