#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: first under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the plain build.
# Options: --label L (only tests labelled L), --no-asan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
label=""
asan=1
while (($#)); do
  case "$1" in
    --label) label=$2; shift 2 ;;
    --no-asan) asan=0; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
"$root/scripts/setup.sh"
# Most tests wait on simulated instruments (protocol pauses, time-outs) rather than compute, so
# more of them run at once than there are cores.
ctest_args=(--output-on-failure -j "${TAVLO_TEST_JOBS:-6}" --timeout 300)
[ -n "$label" ] && ctest_args+=(-L "$label")
export QT_QPA_PLATFORM=offscreen
status=0
failed=()
flaky=()
# Runs the suite of a build tree. Tests that fail are run once more, two at a time (most of them
# wait on simulated instruments, whose time-outs a loaded machine can exceed); a test that fails
# again fails the suite. Both kinds are listed again at the end.
run_tests() {
  local tree=$1 half=$2 log first again rc=0
  log=$(mktemp)
  (cd "$tree" && ctest "${ctest_args[@]}") 2>&1 | tee "$log" || rc=1
  first=$(failed_tests "$log")
  if ((rc)) && [ -n "$first" ]; then
    echo "== Running the failed tests again, $half =="
    rc=0
    (cd "$tree" && ctest --rerun-failed --output-on-failure -j 2 --timeout 300) 2>&1 | tee "$log" || rc=1
    again=$(failed_tests "$log")
    while read -r line; do
      [ -z "$line" ] && continue
      if grep -qxF -- "$line" <<<"$again"; then
        failed+=("$half: $line")
      else
        flaky+=("$half: $line")
      fi
    done <<<"$first"
    # A run that fails without naming a test (a crash of ctest itself) still fails.
    if ((rc)) && [ -z "$again" ]; then
      failed+=("$half: the second run failed without naming a test")
    fi
  fi
  rm -f "$log"
  return $rc
}
# The names of the tests a ctest log lists as failed.
failed_tests() {
  sed -n '/The following tests FAILED:/,$p' "$1" | sed -nE 's/^[[:space:]]+[0-9]+ - ([^ ]+).*/\1/p'
}
if ((asan)); then
  "$root/scripts/build.sh" "$root/build-asan" -DTAVLO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp
  echo "== Tests under AddressSanitizer + UndefinedBehaviorSanitizer =="
  run_tests "$root/build-asan" "under AddressSanitizer + UndefinedBehaviorSanitizer" || status=1
  unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
fi
"$root/scripts/build.sh" "$root/build"
echo "== Tests =="
run_tests "$root/build" "in the plain build" || status=1
# The failures of both halves again at the end, where a short look at the output finds them.
if ((${#flaky[@]})); then
  echo "== Failed once, passed when run again =="
  printf '%s\n' "${flaky[@]}"
fi
if ((${#failed[@]})); then
  echo "== Failed tests =="
  printf '%s\n' "${failed[@]}"
fi
exit $status
