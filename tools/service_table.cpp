// Writes the simulator's declaration of every service's parameters as JSON,
// in list order, for the runner's comparison: it reads the kinds of each
// logged argument from here rather than keeping a table of its own.
//
//   service_table FILE
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "sim/service_args.h"
#include "sim/services.h"

namespace {

using json = nlohmann::ordered_json;

const char *KindName(sim::ArgKind Kind) {
  switch (Kind) {
  case sim::ArgKind::Value:
    return "value";
  case sim::ArgKind::Pointer:
    return "pointer";
  case sim::ArgKind::Guid:
    return "guid";
  case sim::ArgKind::Text:
    return "text";
  case sim::ArgKind::Pointee:
    return "pointee";
  }
  return "?";
}

json ArgJson(const sim::ArgDecl &Arg) {
  return {{"name", Arg.Name},
          {"kind", KindName(Arg.Kind)},
          {"align", Arg.Align},
          {"null", Arg.Null == sim::ArgNull::Refused ? "refused" : "allowed"}};
}

json ServiceJson(sim::Service Id) {
  const sim::ServiceArgs &Declared = sim::ArgsOf(Id);
  json Args = json::array();
  for (const sim::ArgDecl &Arg : Declared.Args)
    if (Arg.Name != nullptr) Args.push_back(ArgJson(Arg));
  json Service = {{"name", sim::ServiceName(Id)}, {"args", Args}};
  // The pair every variadic tail repeats, as the simulator reads it.
  if (Declared.GuidPairs) {
    const size_t Count = Args.size();
    Service["repeats"] = {ArgJson(*sim::ArgOf(Id, Count)), ArgJson(*sim::ArgOf(Id, Count + 1))};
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
  for (size_t Index = 0; Index < sim::ServiceCount; Index++)
    Services.push_back(ServiceJson(static_cast<sim::Service>(Index)));
  std::ofstream Out(argv[1]);
  Out << json{{"services", Services}}.dump(1) << "\n";
  Out.close();
  if (!Out) {
    std::fprintf(stderr, "service_table: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
