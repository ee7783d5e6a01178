"""Where each field of the harness's report comes from.

Observed: what the driver did, seen by the harness through the calls it
wraps and the notify functions it runs, or read from what the driver wrote.
Computed: what the harness works out itself, by its own rules: its counts,
its numbering, its own GCD map, the scenario as it set it up. A computed
field that differs is the harness's model and dxesim's disagreeing, not
the driver's behaviour.
"""

import re

OBSERVED = "observed"
COMPUTED = "computed"

# (field, origin), a field written with "[]" for any list index; the first
# whose field is the path or holds it says where the path comes from.
FIELDS = (
    ("image", OBSERVED),
    # The scenario as the harness set it up.
    ("board", COMPUTED),
    ("setup", COMPUTED),
    ("dxe_services", COMPUTED),
    ("fail_allocation", COMPUTED),
    ("fail_calls", COMPUTED),
    ("protocols", COMPUTED),
    ("phases", COMPUTED),
    ("allocations_from_entry", COMPUTED),
    ("fail_allocation_reached", COMPUTED),
    ("dispatch", COMPUTED),
    ("entry", OBSERVED),
    ("status_codes", OBSERVED),
    # The firmware signals and queues; the harness counts what its rules say.
    ("events[].serial", COMPUTED),
    ("events[].signals", COMPUTED),
    ("events[].pending", COMPUTED),
    ("events", OBSERVED),
    ("registrations[].serial", COMPUTED),
    ("registrations[].signals", COMPUTED),
    ("registrations[].removed", COMPUTED),
    ("registrations", OBSERVED),
    ("dispatches", OBSERVED),
    ("pool.by_type", COMPUTED),
    ("pool.blocks[].serial", COMPUTED),
    ("pool.blocks[].role", COMPUTED),
    ("pool.failed_allocations", COMPUTED),
    ("pool", OBSERVED),
    ("policy", OBSERVED),
    ("disable_ports", OBSERVED),
    ("gcd", COMPUTED),
    ("gcd_windows", COMPUTED),
    ("controller_list.installed", COMPUTED),
    ("controller_list.problems", COMPUTED),
    ("controller_list", OBSERVED),
    ("calls", COMPUTED),
    ("errors", COMPUTED),
    ("call_log", OBSERVED),
    ("injected_faults", COMPUTED),
)


def origin(path):
    """OBSERVED or COMPUTED for a field path such as "events[2].signals";
    None for a field the table does not name."""
    field = re.sub(r"\[\d+\]", "[]", path)
    for name, where in FIELDS:
        if field == name or field.startswith((name + ".", name + "[")):
            return where
    return None


def computed():
    return [name for name, where in FIELDS if where == COMPUTED]
