#!/usr/bin/env python3
"""Reads the JUnit file of one ctest run (ctest --output-junit FILE) and
prints one line per test that did not pass or fail, with its reason: for a
GoogleTest skip, the text given to GTEST_SKIP (between "...: Skipped" and
"[  SKIPPED ]" in the test's output); otherwise ctest's own word. Appends
the counts to the tally file of scripts/test.sh.

    ctest_report.py JUNIT STAGE TALLY

A missing or unreadable JUnit file is one failed test: the run did not
get as far as writing it. Standard library only.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def skip_reason(case):
    output = case.findtext("system-out") or ""
    m = re.search(r": Skipped\n(.*?)\[  SKIPPED \]", output, re.S)
    if m and m.group(1).strip():
        return " ".join(m.group(1).split())
    skipped = case.find("skipped")
    message = skipped.get("message") if skipped is not None else None
    return message or case.get("status") or "not run"


def main():
    junit, stage, tally = sys.argv[1:4]
    passed = failed = skipped = 0
    try:
        cases = ElementTree.parse(junit).getroot().iter("testcase")
        for case in cases:
            status = case.get("status")
            if status == "run" and case.find("failure") is None:
                passed += 1
            elif status == "fail" or case.find("failure") is not None:
                failed += 1
            else:
                skipped += 1
                print(f"skipped ({stage}): {case.get('name')}: {skip_reason(case)}")
    except (OSError, ElementTree.ParseError) as error:
        print(f"{stage}: no test results ({error})")
        failed += 1
    with open(tally, "a") as f:
        f.write(f"{passed} {failed} {skipped}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
