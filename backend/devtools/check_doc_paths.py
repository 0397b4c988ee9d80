#!/usr/bin/env python3
"""Refuses a file or folder that docs/architecture.md names in backticks but the checkout lacks.

A backticked token counts as a path when it has a "/" or ends in a source or data extension; it may be
written from the top of the checkout or from one of the folders the document reads from (backend/,
backend/src/, backend/tests/, ui/, ui/src/, ui/tests/e2e/). A bare file name must name some tracked file.
"<name>" and "*" stand for any part of a name. Addresses ("/__bridge/invoke"), build outputs (build*/) and
command lines are not paths.
Usage: check_doc_paths.py [checkout] | --self-test
"""
import pathlib
import re
import shutil
import subprocess
import sys

import tree_check

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]

DOCUMENT = "docs/architecture.md"
BASES = ("", "backend", "backend/src", "backend/tests", "ui", "ui/src", "ui/tests/e2e")
EXTENSIONS = (".h", ".cpp", ".js", ".jsx", ".mjs", ".py", ".md", ".json", ".sql", ".db", ".toml", ".lock", ".txt")
TOKEN = re.compile(r"`([^`\n]+)`")
PATH_LIKE = re.compile(r"^[\w.<>*-]+(/[\w.<>*-]+)*/?$")


def is_path(token):
    if not PATH_LIKE.match(token) or token.startswith((".", "build")):
        return False
    return "/" in token or token.endswith(EXTENSIONS)


def as_glob(token):
    return re.sub(r"<[^>]*>", "*", token.rstrip("/"))


def exists(checkout, token, names):
    pattern = as_glob(token)
    if "/" not in token:
        return any(pathlib.PurePath(name).match(pattern) for name in names)
    return any(any((checkout / base).glob(pattern)) for base in BASES if (checkout / base).is_dir())


def tracked_names(checkout):
    listed = subprocess.run(["git", "ls-files"], cwd=checkout, capture_output=True, text=True)
    files = listed.stdout.split() if listed.returncode == 0 else []
    if not files:  # not a git checkout (the self-test's copy): every file there
        files = [str(p.relative_to(checkout)) for p in checkout.rglob("*") if p.is_file()]
    return {pathlib.PurePath(f).name for f in files}


def problems(checkout):
    names = tracked_names(checkout)
    found = []
    text = (checkout / DOCUMENT).read_text(encoding="utf-8")
    for number, line in enumerate(text.splitlines(), 1):
        for token in TOKEN.findall(line):
            if is_path(token) and not exists(checkout, token, names):
                found.append(f"{DOCUMENT}:{number}: `{token}` names no file or folder of the checkout")
    return found


def self_test():
    def make_copy(tmp):
        copy = tmp / "checkout"
        shutil.copytree(CHECKOUT, copy, ignore=shutil.ignore_patterns(".git", "node_modules", "build*", "dist"))
        return copy

    def plant_two_problems(copy):
        doc = copy / DOCUMENT
        doc.write_text(doc.read_text(encoding="utf-8") + "\nSee `shell/no_such_module.h` and `gone.mjs`.\n",
                       encoding="utf-8")

    return tree_check.self_test("check_doc_paths", problems, make_copy, plant_two_problems)


if __name__ == "__main__":
    sys.exit(tree_check.main(sys.argv, "check_doc_paths", problems, CHECKOUT,
                             lambda n: f"{n} path(s) in {DOCUMENT} do not exist", self_test))
