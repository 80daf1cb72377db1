# What the check scripts share (sourced, not a test of its own): counted
# results and the summary that ends a script.
#   ok TEXT      a check that held
#   fail TEXT    a check that failed
#   finish       prints "N passed, M failed" (after "$checks_name: " when
#                that is set) and exits, 0 when nothing failed
passed=0
failed=0
ok() { echo "ok:   $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
finish() {
  echo "${checks_name:+$checks_name: }$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}
