"""Compares the harness's report from U-Boot with dxesim's report of the same
scenario.

Pointers differ between the two firmwares by nature, so each report is first
brought to a symbolic form: a pointer becomes what it is in that run (an
offset in the driver image, the image handle, the object a given call made,
an offset in a pool block, caller storage) and every other value stays as it
is. The two symbolic forms are then compared field by field. A pointer that
names nothing known stays a raw number and so differs.
"""

import os
import re

from . import platform_table, report_fields

# Every section of either report is compared but these, for the reason given.
NOT_COMPARED = {
    "image": "where and how each firmware loaded the image: its path, load address, size and "
             "relocation count (its base and handle name the image's pointers)",
    "errors": "each side's own findings: a scenario fails when either side has any",
}


# How a logged value is read:
#   v  a value, compared as it is
#   p  a pointer, compared by what it points to; raw when it names nothing
#   o  where the caller wants an answer written: a known object, else
#      "caller storage" (the caller's stack differs between firmwares)
#   g  where a GUID lies: a known place (in the image, say), else "a GUID";
#      the GUID itself is compared by the argument's "guid"
#   f  an object passed by value (a handle, an event, an interface, a
#      function): a known name, else named after the call and argument
#      where it first shows (the platform's own handles and interfaces)
#   new  an object the service made: named after the call that made it
#   id   an object the service gives again and again (an interface, a name):
#        named after the first call that gave it
READING_OF_KIND = {"pointee": "v", "pointer": "p", "guid": "g", "text": "p"}
# A value parameter holds an object when its declared name says so.
OBJECT_SUFFIXES = ("Handle", "Event", "Interface", "Context", "Function")
OBJECT_NAMES = ("Registration", "SearchKey", "Table")

# What the declaration leaves out, as the replay needs it: the pointer
# parameters a service writes its answer through (every other pointer is
# read as "p"), the objects a service writes back (every other output is
# read as "p") and a returned pointer (every other return is a value).
OUT_PARAMETERS = {
    "AllocatePool": ("Buffer",),
    "CreateEvent": ("Event",),
    "CreateEventEx": ("Event",),
    "InstallProtocolInterface": ("Handle",),
    "InstallMultipleProtocolInterfaces": ("Handle",),
    "RegisterProtocolNotify": ("Registration",),
    "LocateProtocol": ("Interface",),
    "GetVariable": ("Attributes", "Data"),
    "GetMemorySpaceDescriptor": ("Descriptor",),
}
MAKES = ("AllocatePool", "CreateEvent", "CreateEventEx", "RegisterProtocolNotify",
         "InstallMultipleProtocolInterfaces")
GIVES = ("InstallProtocolInterface", "LocateProtocol")
RETURNS_OBJECT = ("GetPtr",)


def _reading(arg, outs=()):
    kind = arg["kind"]
    if kind == "pointer" and arg["name"] in outs:
        return "o"
    if kind != "value":
        return READING_OF_KIND[kind]
    name = arg["name"]
    return "f" if name.endswith(OBJECT_SUFFIXES) or name in OBJECT_NAMES else "v"


class Readings:
    """How one service's logged arguments, outputs and returned value are read."""

    def __init__(self, service):
        name = service["name"]
        outs = OUT_PARAMETERS.get(name, ())
        self.args = tuple(_reading(arg, outs) for arg in service["args"])
        self.repeats = tuple(_reading(arg) for arg in service.get("repeats", ()))
        self.output = "new" if name in MAKES else "id" if name in GIVES else "p"
        self.status = "id" if name in RETURNS_OBJECT else "v"

    def arg(self, index):
        """The reading of argument index; "p" past the declared ones."""
        if index < len(self.args):
            return self.args[index]
        if self.repeats:
            return self.repeats[(index - len(self.args)) % len(self.repeats)]
        return "p"


def load_services(path=platform_table.PATH):
    """Each service's Readings by its logged name, from the generated table
    (platform/service_args.cpp, written by tools/platform_table.cpp)."""
    table = platform_table.load(path)
    try:
        return {service["name"]: Readings(service) for service in table["services"]}
    except (KeyError, TypeError) as error:
        raise RuntimeError("platform table %s: not the build's table (%s)" %
                           (path, error)) from None


# An unlisted call's values are read as pointers, so that the rest of it
# still shows where it differs.
UNLISTED_READINGS = Readings({"name": "", "args": ()})

_LOADED = {}


def services_from_build():
    """The build's table, read once."""
    if "services" not in _LOADED:
        _LOADED["services"] = load_services()
    return _LOADED["services"]


class Unlisted:
    """A call to a service the table does not declare: it differs from
    everything, itself included, so the comparison can never pass it."""

    def __init__(self, name):
        self.name = name

    def __eq__(self, other):
        return False

    def __hash__(self):
        return id(self)

    def __repr__(self):
        return "%r (not in the service table)" % (self.name,)


class NamedException:
    """A named, narrow excuse for one difference that U-Boot is allowed (or
    known) to make: it applies to the fields whose path matches `path` and
    only when `applies(dxesim_value, uboot_value)` holds."""

    def __init__(self, name, path, applies, reason):
        self.name = name
        self.path = re.compile(path)
        self.applies = applies
        self.reason = reason

    def excuses(self, difference):
        return (self.path.fullmatch(difference.path) is not None and
                self.applies(difference.dxesim, difference.uboot))


# The excuses in force. Each is listed with its reason in docs/uboot-harness.md.
EXCEPTIONS = ()


class _Absent:
    def __repr__(self):
        return "(absent)"


class Difference:
    ABSENT = _Absent()  # the field is missing on that side

    def __init__(self, path, dxesim, uboot):
        self.path = path
        self.dxesim = dxesim
        self.uboot = uboot

    def __repr__(self):
        return "Difference(%r, %r, %r)" % (self.path, self.dxesim, self.uboot)

    def text(self):
        """One line; a field the harness computes itself says so, as its
        difference is a disagreement of the two models, not of the driver."""
        line = "%s: dxesim %s, uboot %s" % (self.path, _show(self.dxesim), _show(self.uboot))
        if report_fields.origin(self.path) == report_fields.COMPUTED:
            line += " (computed by the harness)"
        return line


def _show(value):
    if value is Difference.ABSENT:
        return "(absent)"
    if isinstance(value, bool) or value is None:
        return str(value).lower() if value is not None else "null"
    if isinstance(value, int):
        return "0x%X" % value if value > 0xFFFF else str(value)
    if isinstance(value, str):
        return '"%s"' % value
    text = repr(value)
    return text if len(text) <= 80 else text[:77] + "..."


class Symbols:
    """What the pointers of one run are: built from its image and replayed
    along its call log."""

    def __init__(self, report, services):
        self.services = services
        image = report.get("image") or {}
        self.image_base = image.get("base")
        self.image_size = image.get("size")
        self.image_handle = image.get("handle")
        self.objects = {}   # value -> name of the call that made or first gave it
        self.blocks = {}    # live pool block base -> (size, name)
        self.freed = {}     # freed block base -> name
        self.gone = {}      # a closed event or its registration -> name
        self.registered = {}  # registration key -> its event

    def _in_image(self, value):
        return (isinstance(self.image_base, int) and isinstance(self.image_size, int) and
                self.image_base <= value < self.image_base + self.image_size)

    def known(self, value, gone_too=True):
        """The name of a pointer, or None; gone_too: also what was freed or
        closed, which the firmware may hand out again."""
        if not isinstance(value, int) or isinstance(value, bool):
            return None
        if value == 0:
            return "null"
        if value == self.image_handle:
            return "image handle"
        if self._in_image(value):
            return "image+0x%X" % (value - self.image_base)
        for base, (size, name) in self.blocks.items():
            if base <= value < base + max(size, 1):
                return name if value == base else "%s+0x%X" % (name, value - base)
        if value in self.objects:
            return self.objects[value]
        if not gone_too:
            return None
        if value in self.freed:
            return "freed " + self.freed[value]
        if value in self.gone:
            return "closed " + self.gone[value]
        return None

    def pointer(self, value):
        known = self.known(value)
        return known if known is not None else value

    def storage(self, value):
        known = self.known(value)
        return known if known is not None else "caller storage"

    def made(self, value, name, size=None):
        if value == 0:
            return "null"
        if size is not None:
            self.blocks[value] = (size, name)
            self.freed.pop(value, None)
        else:
            self.objects[value] = name
        return name

    def given(self, value, name):
        known = self.known(value, gone_too=False)
        if known is not None:
            return known
        self.objects[value] = name
        return name

    def free(self, value):
        if value in self.blocks:
            self.freed[value] = self.blocks.pop(value)[1]

    def register(self, key, event):
        self.registered[key] = event

    def close(self, event):
        """A closed event and its registrations are gone: the firmware may
        make something new at their addresses."""
        for value in [event] + [key for key, of in self.registered.items() if of == event]:
            if value in self.objects:
                self.gone[value] = self.objects.pop(value)
            self.registered.pop(value, None)


ARG_CONTENTS = ("guid", "text")
# A recorder's own note on a call, said again by the symbolic form.
CALL_NOTES = ("status_pointer",)


def _arg_value(arg):
    return arg.get("value") if isinstance(arg, dict) else arg


def _symbolic_arg(symbols, kind, arg, where):
    value = _arg_value(arg)
    if kind == "v":
        form = value
    elif kind == "o":
        form = symbols.storage(value)
    elif kind == "g":
        known = symbols.known(value)
        form = known if known is not None else "a GUID"
    elif kind == "f":
        form = symbols.given(value, where)
    else:
        form = symbols.pointer(value)
    if not isinstance(arg, dict):
        return form
    # What the argument points to, where the recorder read it; a recorder's
    # own notes on the value (is it a pointer, its image offset) are left
    # out, as the value's symbolic form says the same.
    shown = {"value": form}
    for key in ARG_CONTENTS:
        if key in arg:
            shown[key] = arg[key]
    return shown


def _symbolic_call(symbols, call, serials):
    service = call.get("service")
    serials[service] = serials.get(service, 0) + 1
    name = "%s#%d" % (service, serials[service])
    readings = symbols.services.get(service)
    args = call.get("args")
    shown = {key: call[key] for key in call
             if key not in ("args", "outputs", "status") + CALL_NOTES}
    if readings is None:
        shown["service"] = Unlisted(service)
        readings = UNLISTED_READINGS
    if isinstance(args, list):
        shown["args"] = [_symbolic_arg(symbols, readings.arg(i), arg,
                                       "%s.args[%d]" % (name, i))
                         for i, arg in enumerate(args)]
    elif "args" in call:
        shown["args"] = args
    status = call.get("status")
    succeeded = status == 0
    outputs = call.get("outputs")
    if isinstance(outputs, list):
        forms = []
        for i, value in enumerate(_arg_value(output) for output in outputs):
            kind = readings.output
            if kind == "new":
                size = None
                if service == "AllocatePool" and isinstance(args, list) and len(args) > 1:
                    size = _arg_value(args[1])
                forms.append(symbols.made(value, name, size))
            elif kind == "id":
                forms.append(symbols.given(value, name))
            elif kind == "v":
                forms.append(value)
            else:
                forms.append(symbols.pointer(value))
        shown["outputs"] = forms
    elif "outputs" in call:
        shown["outputs"] = outputs
    if "status" in call:
        shown["status"] = symbols.given(status, name) if readings.status == "id" and status else status
    if service == "FreePool" and succeeded and isinstance(args, list) and args:
        symbols.free(_arg_value(args[0]))
    if service == "CloseEvent" and succeeded and isinstance(args, list) and args:
        symbols.close(_arg_value(args[0]))
    if (service == "RegisterProtocolNotify" and succeeded and isinstance(args, list) and
            len(args) > 1 and isinstance(outputs, list) and outputs):
        symbols.register(_arg_value(outputs[0]), _arg_value(args[1]))
    return shown


def _code_address(where):
    """A notify function: where it is in the image; the raw address only when
    it is outside."""
    if not isinstance(where, dict):
        return where
    offset = where.get("image_offset")
    return {"image_offset": offset} if offset is not None else {"address": where.get("address")}


def _map_keys(item, symbols, pointer_keys):
    if not isinstance(item, dict):
        return item
    return {key: symbols.pointer(value) if key in pointer_keys else value
            for key, value in item.items()}


def _each(items, view):
    if not isinstance(items, list):
        return items
    return [view(item) if isinstance(item, dict) else item for item in items]


def _with_code_address(item, symbols, pointer_keys=()):
    view = _map_keys(item, symbols, pointer_keys)
    if "notify" in view:
        view["notify"] = _code_address(view["notify"])
    return view


def _controllers_view(symbols, controllers):
    if not isinstance(controllers, dict):
        return controllers
    view = _map_keys(controllers, symbols, ("list",))
    if "records" in controllers:
        view["records"] = _each(controllers["records"], lambda record: _map_keys(
            record, symbols, ("address", "device_path")))
    return view


def _pool_view(symbols, pool):
    if not isinstance(pool, dict):
        return pool
    view = dict(pool)
    if isinstance(pool.get("blocks"), list):
        # Serials count allocations the way each pool does; which call made
        # the block is named by its address instead.
        blocks = _each(pool["blocks"], lambda block: _map_keys(
            {key: value for key, value in block.items() if key != "serial"}, symbols,
            ("address",)))
        view["blocks"] = sorted(blocks, key=lambda block: str(block.get("address"))
                                if isinstance(block, dict) else "")
    return view


def _call_log_view(symbols, calls):
    serials = {}
    return _each(calls, lambda call: _symbolic_call(symbols, call, serials))


# How each section is brought to its symbolic form; the others are compared
# as they are. The call log goes first: replaying it names the objects.
SECTION_VIEWS = {
    "call_log": _call_log_view,
    "events": lambda symbols, events: _each(
        events, lambda event: _with_code_address(event, symbols, ("context",))),
    "dispatches": lambda symbols, dispatches: _each(
        dispatches, lambda dispatch: _with_code_address(dispatch, symbols)),
    "policy": lambda symbols, policy: _map_keys(policy, symbols, ("address",)),
    "disable_ports": lambda symbols, calls: _each(
        calls, lambda call: _map_keys(call, symbols, ("this",))),
    "controller_list": _controllers_view,
    "pool": _pool_view,
}


def symbolic(report, services=None):
    """The compared sections of the report, in its order, with every pointer
    replaced by what it is in that run; services: load_services()'s, by
    default the build's."""
    symbols = Symbols(report, services_from_build() if services is None else services)
    view = {}
    for section in sorted(report, key=lambda key: key != "call_log"):
        if section not in NOT_COMPARED:
            shape = SECTION_VIEWS.get(section)
            view[section] = shape(symbols, report[section]) if shape else report[section]
    return {section: view[section] for section in report if section in view}


def _diff(path, a, b, out):
    if isinstance(a, dict) and isinstance(b, dict):
        for key in list(a) + [key for key in b if key not in a]:
            _diff("%s.%s" % (path, key) if path else key, a.get(key, Difference.ABSENT),
                  b.get(key, Difference.ABSENT), out)
    elif isinstance(a, list) and isinstance(b, list):
        for i in range(max(len(a), len(b))):
            _diff("%s[%d]" % (path, i), a[i] if i < len(a) else Difference.ABSENT,
                  b[i] if i < len(b) else Difference.ABSENT, out)
    elif type(a) is not type(b) or a != b:
        out.append(Difference(path, a, b))


def compare(dxesim_report, uboot_report, exceptions=EXCEPTIONS, services=None):
    """(differences, excused): each a list of Difference; excused pairs each
    excused difference with the exception's name. A call to a service that
    services (by default the build's table) does not declare is a difference."""
    services = services_from_build() if services is None else services
    a = symbolic(dxesim_report, services)
    b = symbolic(uboot_report, services)
    found = []
    for section in list(a) + [section for section in b if section not in a]:
        _diff(section, a.get(section, Difference.ABSENT), b.get(section, Difference.ABSENT),
              found)
    differences, excused = [], []
    for difference in found:
        rule = next((rule for rule in exceptions if rule.excuses(difference)), None)
        if rule is None:
            differences.append(difference)
        else:
            excused.append((difference, rule.name))
    return differences, excused
