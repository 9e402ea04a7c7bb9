#!/usr/bin/env bash
# quick_run.sh BRISKLET FOLDER [full]: runs the quick self-test (or the whole one) and checks
# its exit code and report.
set -uo pipefail
app="$1"; folder="$2"; mode="${3:-quick}"
rm -rf "$folder"
if [ "$mode" = full ]; then
  "$app" --selftest "$folder"
else
  BRISKLET_SELFTEST_QUICK=1 "$app" --selftest "$folder"
fi
rc=$?
python3 - "$folder" "$rc" <<'PY'
import json, sys
folder, rc = sys.argv[1], int(sys.argv[2])
with open(f"{folder}/report.json", encoding="utf-8") as f:
    report = json.load(f)
md = open(f"{folder}/report.md", encoding="utf-8").read()
rows = report["checks"]
problems = []
failed = [r for r in rows if r["status"] == "fail"]
if rc != (1 if failed else 0):
    problems.append(f"exit code {rc} with {len(failed)} failed rows")
if report["ok"] != (not failed):
    problems.append("ok does not match the rows")
if not rows or rows[-1]["name"] != "Log file":
    problems.append("the last row is not the log check")
if any(r["status"] not in ("pass", "warn", "fail") for r in rows):
    problems.append("a row has an unknown status")
if not md.startswith("# brisklet self-test\n") or md.count("\n| ") != len(rows) + 1:
    problems.append("report.md does not list the rows")
for r in rows:
    print(f"{r['status']:<4} {r['ms']:>6} ms  {r['name']}: {r['detail']}")
for p in problems:
    print("PROBLEM:", p)
sys.exit(1 if problems or failed else 0)
PY
