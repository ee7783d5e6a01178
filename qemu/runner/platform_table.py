"""The platform's tables as the build writes them (tools/platform_table.cpp):
the runner keeps no copy of the service declarations, the protocols or the
Setup defaults."""

import json
import os

PATH = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "build", "platform_table.json")

_LOADED = {}


def load(path=PATH):
    """The table at path; RuntimeError when it is missing or not the build's."""
    try:
        with open(path) as source:
            table = json.load(source)
        if not isinstance(table, dict) or not isinstance(table.get("services"), list):
            raise ValueError("no service list")
        return table
    except OSError as error:
        raise RuntimeError("platform table %s: %s (build it: scripts/build)" %
                           (path, error.strerror)) from None
    except ValueError as error:
        raise RuntimeError("platform table %s: not the build's table (%s)" %
                           (path, error)) from None


def from_build():
    """The build's table, read once."""
    if "table" not in _LOADED:
        _LOADED["table"] = load()
    return _LOADED["table"]
