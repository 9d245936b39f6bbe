# Shared by the fault_*.sh tests (sourced; not a test itself).

fails=0
fail() {
  echo "FAIL: $*"
  fails=$((fails + 1))
}

# expect CODE TEXT COMMAND...: the command exits 1 and prints "result CODE"
# (or "code CODE") and TEXT.
expect() {
  local code="$1" text="$2"
  shift 2
  local out status
  out=$("$@" 2>&1)
  status=$?
  [ $status -eq 1 ] || fail "$* exited $status, not 1: $out"
  grep -qE -- "(result|code) $code\b" <<<"$out" || fail "$*: no code $code in: $out"
  grep -qF -- "$text" <<<"$out" || fail "$*: no '$text' in: $out"
}

# The last line of a test: its verdict and exit status.
finish() {
  [ $fails -eq 0 ] && echo "$1: all cases passed"
  exit $((fails > 0))
}
