#!/usr/bin/env bash
# vamor list: per-volume lines, totals, the bundle's files with their GBK
# names as UTF-8, the same as JSON, damaged sets listed as far as they read
# with exit 1, and nothing written.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
data="$VAMOR_TEST_DATA"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

out=$("$VAMOR" list "$data/ledger_sound" 2>&1) || fail "list of a sound set failed: $out"
for line in \
  "     1     1        1         1998         4096  $data/ledger_sound.VXC" \
  "     4     0        1         2604         3188  $data/ledger_sound.003" \
  "total: 8757 bytes stored, 15476 expanded, ratio 56.6%" \
  "TotalSize 15476: matches the expanded size" \
  "stream: a bundle of 4 files" \
  "        9030  凭证.DBF" \
  "        2500  LOGO.BIN" \
  "         600  说明.TXT"; do
  grep -qxF -- "$line" <<<"$out" || fail "list lacks the line '$line': $out"
done

# JSON: the same facts, parsed by a JSON reader.
json=$("$VAMOR" list --json "$data/ledger_sound") || fail "list --json failed"
python3 - "$data" <<PY || fail "JSON listing: $json"
import json, sys
d = json.loads('''$json''')
data = sys.argv[1]
assert [v["volume_number"] for v in d["volumes"]] == [1, 2, 3, 4], d["volumes"]
assert [v["more_volumes"] for v in d["volumes"]] == [1, 1, 1, 0]
assert d["volumes"][0]["file"] == data + "/ledger_sound.VXC"
assert sum(v["expanded_bytes"] for v in d["volumes"]) == d["total"]["expanded_bytes"] == 15476
assert d["total"]["total_size"] == 15476 and d["total"]["total_size_matches"] is True
assert abs(d["total"]["ratio"] - 8757 / 15476) < 1e-3
assert d["stream"] == "bundle" and d["sound"] is True and d["problems"] == []
assert [(f["name"], f["size"]) for f in d["files"]] == [("余额.DAT", 3010), ("凭证.DBF", 9030), ("LOGO.BIN", 2500), ("说明.TXT", 600)], d["files"]
assert d["files"][1]["name_hex"] == "c6bed6a42e444246"
PY

# A damaged set: every volume still shown, the problem named, exit 1.
out=$("$VAMOR" list "$data/ledger_missing_vol3" 2>&1)
[ $? -eq 1 ] || fail "list of a set with a missing volume should exit 1"
grep -qF "$data/ledger_missing_vol3.002 (missing)" <<<"$out" || fail "missing volume not shown: $out"
grep -qF "     4     0        1         2604         3188  $data/ledger_missing_vol3.003" <<<"$out" || fail "volume after the gap not listed: $out"
grep -qF "files not listed" <<<"$out" || fail "files listed from an incomplete stream: $out"
json=$("$VAMOR" list --json "$data/ledger_bad_token" 2>/dev/null)
python3 -c 'import json,sys; d=json.loads(sys.argv[1]); p=d["problems"][0]; assert (p["kind"], p["volume"], p["offset"]) == ("undecodable_block", 2, 12), p; assert d["sound"] is False' "$json" \
  || fail "JSON problem of a bad block: $json"

# A single-file set and the unsafe-name bundle are listed as such.
"$VAMOR" list "$data/single_file" | grep -qx "stream: a single file" || fail "single file not recognised"
"$VAMOR" list "$data/ledger_unsafe_names" | grep -qx "stream: a bundle of 8 files" || fail "unsafe-name bundle not listed"

[ "$fails" -eq 0 ] && echo "list: all cases passed"
exit $((fails > 0))
