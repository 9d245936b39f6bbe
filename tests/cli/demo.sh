#!/usr/bin/env bash
# scripts/demo end to end: every step prints one line and passes, the last
# line says so; and a step that goes wrong makes the demo say so and fail.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/demo.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
steps="sample backup list verify restore compare extract salvage scramble dos2win"

out=$(VAMOR="$VAMOR" VAMOR_DEMO_DIR="$work/run" bash "$root/scripts/demo" 2>&1)
[ $? -eq 0 ] || fail "the demo failed: $out"
for s in $steps; do
  [ "$(grep -c "^$s: " <<<"$out")" -eq 1 ] || fail "no single line for step $s: $out"
done
grep -q "FAILED" <<<"$out" && fail "a step failed: $out"
# The backup's volumes are counted as list counts them, the manifest apart.
backed=$(sed -nE 's/^backup: backed up into ([0-9]+) volumes of 1440 KB: (.*) and the checksum manifest LEDGER.SHA256$/\1|\2/p' <<<"$out")
IFS='|' read -r count names <<<"$backed"
[ -n "$count" ] || fail "the backup line: $(grep '^backup: ' <<<"$out")"
for name in $names; do
  grep -qxE 'LEDGER\.(VXC|[0-9]{3})' <<<"$name" || fail "the backup line counts '$name' as a volume: $backed"
done
[ "$(wc -w <<<"$names")" = "$count" ] || fail "the backup line says $count volumes but names $names"
grep -qE "^list: $count volumes, " <<<"$out" || fail "backup says $count volumes, list: $(grep '^list: ' <<<"$out")"
tail -n 1 <<<"$out" | grep -qE "^demo: all 10 steps passed in [0-9]+s$" || fail "last line: $(tail -n 1 <<<"$out")"
seconds=$(tail -n 1 <<<"$out" | sed -E 's/.* in ([0-9]+)s$/\1/')
[ "${seconds:-99}" -lt 60 ] || fail "the demo took ${seconds}s"

# A vamor whose decrypt lies: the scramble step fails, the demo says so.
cat >"$work/liar" <<SH
#!/usr/bin/env bash
if [ "\$1" = decrypt ]; then echo wrong; exit 0; fi
exec "$VAMOR" "\$@"
SH
chmod +x "$work/liar"
out=$(VAMOR="$work/liar" VAMOR_DEMO_DIR="$work/liar-run" bash "$root/scripts/demo" 2>&1)
[ $? -eq 1 ] || fail "the demo should fail when a step fails"
grep -q "^scramble: FAILED: " <<<"$out" || fail "the failed step is not named: $out"
tail -n 1 <<<"$out" | grep -qx "demo: 1 of 10 steps FAILED" || fail "last line after a failure: $(tail -n 1 <<<"$out")"

[ "$fails" -eq 0 ] && echo "demo: all cases passed"
exit $((fails > 0))
