#!/usr/bin/env python3
"""selftest_rows.py [--full] BRISKLET [FOLDER]: runs the quick self-test (the whole one with
--full) on a display and in a home of its own (scripts/test-env) and prints its wall time and,
from report.json, every row's time."""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time


def main() -> int:
    args = sys.argv[1:]
    full = "--full" in args
    args = [a for a in args if a != "--full"]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    app = pathlib.Path(args[0]).resolve()
    folder = pathlib.Path(args[1] if len(args) > 1 else tempfile.mkdtemp(prefix="selftest-bench-"))
    test_env = pathlib.Path(__file__).resolve().parent.parent / "scripts" / "test-env"
    env = dict(os.environ)
    env.pop("BRISKLET_SELFTEST_QUICK", None)
    if not full:
        env["BRISKLET_SELFTEST_QUICK"] = "1"
    began = time.monotonic()
    done = subprocess.run([str(test_env), "--display", "--", str(app), "--selftest", str(folder)],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - began
    report = json.loads((folder / "report.json").read_text(encoding="utf-8"))
    print(f"exit code {done.returncode}; process {wall:.2f} s (display start included); "
          f"report {report['seconds']:.2f} s; {len(report['checks'])} rows")
    for row in report["checks"]:
        print(f"{row['ms']:>7} ms  {row['status']:<4}  {row['name']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
