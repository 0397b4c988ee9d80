"""The skeleton the checkout's checks share (check_layers.py, check_doc_paths.py).

A check is a function from a folder to the problems found there, one line each. Run over the folder it is
given, or its default, it prints them and fails when there are any; with --self-test it proves on a copy
that it finds nothing in the unchanged tree and exactly the two problems its self-test plants.
"""
import pathlib
import tempfile


def self_test(name, problems, make_copy, plant_two_problems):
    """make_copy(tmp) copies what the check reads into tmp and returns the copy's root."""
    with tempfile.TemporaryDirectory() as tmp:
        copy = make_copy(pathlib.Path(tmp))
        already = problems(copy)
        if already:
            print("self-test: the unchanged copy already fails:", already)
            return 1
        plant_two_problems(copy)
        found = problems(copy)
        if len(found) != 2:
            print("self-test: expected two refusals, got", found)
            return 1
    print(f"{name} self-test: ok")
    return 0


def main(argv, name, problems, default_root, failure, run_self_test):
    """failure(count) words the last line when problems are found."""
    if argv[1:] == ["--self-test"]:
        return run_self_test()
    root = pathlib.Path(argv[1]) if len(argv) > 1 else default_root
    found = problems(root)
    for line in found:
        print(line)
    if found:
        print(f"{name}: {failure(len(found))}")
        return 1
    print(f"{name}: ok")
    return 0
