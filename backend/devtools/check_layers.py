#!/usr/bin/env python3
"""Refuses an #include "..." that runs the wrong way between the backend's layers.

util <- platform and lib (each on util alone) <- subsystems (context among them) <- shell <- window
(and main.cpp); devtools may use anything.
A subsystem reaches another subsystem through its public header only.
Usage: check_layers.py [backend-dir] | --self-test
"""
import pathlib
import re
import shutil
import sys

import tree_check

BACKEND = pathlib.Path(__file__).resolve().parent.parent

SUBSYSTEMS = {"catalog", "context", "images", "importer", "print", "sync", "tools"}
# What each subsystem shows the others.
PUBLIC = {
    "catalog": {"catalog/catalog.h"},
    "context": {"context/app_context.h", "context/generated.h", "context/asset_table.h", "context/csp.h"},
    "images": {"images/images.h", "images/photo_kinds.h"},
    "importer": {"importer/importer.h"},
    "print": {"print/print.h"},
    "sync": {"sync/sync.h"},
    "tools": {"tools/tools.h"},
}
BELOW_SUBSYSTEMS = {"lib", "platform", "util"}
ALLOWED = {
    "util": set(),
    "platform": {"util"},
    "lib": {"util"},
    **{name: BELOW_SUBSYSTEMS | SUBSYSTEMS for name in SUBSYSTEMS},
    "shell": BELOW_SUBSYSTEMS | SUBSYSTEMS,
    "window": BELOW_SUBSYSTEMS | SUBSYSTEMS | {"shell"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path, src):
    rel = path.relative_to(src)
    return rel.parts[0] if len(rel.parts) > 1 else "main"


def problems(backend):
    src = backend / "src"
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        layer = layer_of(path, src)
        if layer == "main":  # main.cpp is a front-end like the window
            layer = "window"
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue
            target = match.group(1).split("/")[0]
            if target == layer or not (src / target).is_dir():
                continue
            where = f"{path.relative_to(backend)}:{number}"
            if target not in ALLOWED.get(layer, set()):
                found.append(f"{where}: {layer}/ may not include {match.group(1)}")
            elif target in SUBSYSTEMS and match.group(1) not in PUBLIC[target]:
                found.append(f"{where}: {match.group(1)} is internal to {target}/; use {sorted(PUBLIC[target])[0]}")
    # devtools may use anything of ours: nothing to check there but that it names real files.
    return found


def self_test():
    def make_copy(tmp):
        copy = tmp / "backend"
        shutil.copytree(BACKEND / "src", copy / "src")
        return copy

    def plant_two_problems(copy):
        victim = copy / "src" / "util" / "text.cpp"
        victim.write_text('#include "shell/app_host.h"\n' + victim.read_text(encoding="utf-8"), encoding="utf-8")
        inner = copy / "src" / "print" / "print_query.cpp"
        inner.write_text('#include "catalog/schema.h"\n' + inner.read_text(encoding="utf-8"), encoding="utf-8")

    return tree_check.self_test("check_layers", problems, make_copy, plant_two_problems)


if __name__ == "__main__":
    sys.exit(tree_check.main(sys.argv, "check_layers", problems, BACKEND,
                             lambda n: f"{n} include(s) cross a layer the wrong way", self_test))
