#!/usr/bin/env python3
"""Splits the URL conformance cases into fuzz inputs, one file per case.

Each input is the case's address, then, when it has a base, a 0xFF byte and the
base (the form fuzz_url.cpp reads). Usage: url_seeds.py urltestdata.json OUT_DIR
"""
import json
import pathlib
import sys


def main(source, out_dir):
    out = pathlib.Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("case-*"):
        old.unlink()
    cases = [case for case in json.loads(pathlib.Path(source).read_text(encoding="utf-8")) if isinstance(case, dict)]
    for number, case in enumerate(cases):
        data = case["input"].encode("utf-8", "surrogatepass")
        if case.get("base") is not None:
            data += b"\xff" + case["base"].encode("utf-8", "surrogatepass")
        (out / f"case-{number:04d}").write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
