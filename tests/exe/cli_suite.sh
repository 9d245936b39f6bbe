#!/usr/bin/env bash
# One script of the CLI suite (tests/cli/NAME.sh) run against vamor.exe
# under Wine through vamor-wine: cli_suite.sh NAME. It passes when the
# script's only failures are the ones differences.txt lists for it, each a
# difference of the platform (Wine leaves a dangling Unix link out of a
# listing, a Windows name holds no ':', names are UTF-16, ...), and every listed
# one still shows: a difference that went away is a failure too, so that
# the table stays true.
set -uo pipefail
name="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
export VAMOR="$here/vamor-wine"
# The references the scripts compare with, made by the Linux tool where
# they need names of GBK bytes, which vamor.exe refuses to write.
export VAMOR_REFERENCE="${VAMOR_LINUX:?}"
: "${VAMOR_EXE:?}" "${VAMOR_EXE_RUN:?}"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
bash "$root/tests/cli/$name.sh" >"$log" 2>&1
status=$?
mapfile -t got < <(grep '^FAIL: ' "$log" | sed 's/^FAIL: //')
mapfile -t expected < <(awk -F'\t' -v n="$name" '$1 == n { print $2 }' "$here/differences.txt")
bad=0
for line in "${got[@]+"${got[@]}"}"; do
  known=0
  for prefix in "${expected[@]+"${expected[@]}"}"; do
    [[ "$line" == "$prefix"* ]] && known=1 && break
  done
  if [ $known = 0 ]; then
    echo "FAIL (vamor.exe): $line"
    bad=1
  fi
done
for prefix in "${expected[@]+"${expected[@]}"}"; do
  seen=0
  for line in "${got[@]+"${got[@]}"}"; do
    [[ "$line" == "$prefix"* ]] && seen=1 && break
  done
  if [ $seen = 0 ]; then
    echo "FAIL (table): listed as a difference of Windows but not seen: $prefix"
    bad=1
  fi
done
if [ ${#got[@]} = 0 ] && [ $status != 0 ]; then
  echo "FAIL (vamor.exe): $name.sh ended with status $status and no FAIL line:"
  tail -20 "$log"
  bad=1
fi
[ $bad = 0 ] && echo "$name: as on Linux (${#expected[@]} known differences of Windows)"
exit $bad
