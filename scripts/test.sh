#!/usr/bin/env bash
# Sets up, builds and runs every test, in stages: the Release build's test suite, the web build and
# its tests (the module under node, the page in chromium; screenshots in build-web/artefacts), the
# whole show in the sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) on the virtual
# clock and its start live in a window with a sound server, then every fuzz harness for a short
# time (FUZZ_SECONDS each, 10 by default). A stage that fails does not stop the others; one that
# cannot run (its build failed) says so in one line. The last line sums the stages up, and the
# status is 0 only when every stage passed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# the tests set the show's settings themselves: a VELMOR_ variable or player option left in the
# caller's environment (VELMOR_KEYS from trying the show, say) must not reach them
while read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(VELMOR_|MIDAS$)')
passed=() failed=() skipped=()

stage() {  # stage NAME COMMAND...
  local name=$1; shift
  local start=$SECONDS
  echo "=== $name"
  if "$@"; then
    passed+=("$name")
    echo "=== $name: passed ($((SECONDS - start)) s)"
  else
    failed+=("$name")
    echo "=== $name: FAILED ($((SECONDS - start)) s)"
  fi
}
cannot() {  # cannot NAME WHY
  skipped+=("$1")
  echo "=== $1: cannot run: $2"
}
ok() { [[ " ${passed[*]} " == *" $1 "* ]]; }

stage setup "$top/scripts/setup.sh"
if ok setup; then
  stage build "$top/scripts/build.sh" -DVELMOR_TESTS=ON -DVELMOR_BENCH=ON
else
  cannot build "the set-up failed"
fi
if ok build; then
  stage native-tests ctest --test-dir "$top/build" -j "$jobs" --output-on-failure --timeout 600
  stage web-build "$top/scripts/web.sh" build
  if ok web-build; then
    stage web-tests ctest --test-dir "$top/build-web" -j "$jobs" --output-on-failure --timeout 600
  else
    cannot web-tests "the web build failed"
  fi
  stage sanitizer-show "$top/scripts/sanitizer-show.sh"
else
  for s in native-tests web-build web-tests sanitizer-show; do cannot "$s" "the native build failed"; done
fi
if ok build; then
  stage fuzz env FUZZ_SECONDS="${FUZZ_SECONDS:-10}" "$top/scripts/fuzz.sh"
else
  cannot fuzz "the native build failed (the archive harness damages its velmor.exe)"
fi

echo "test.sh: stages passed: ${passed[*]:-none}; failed: ${failed[*]:-none}; could not run: ${skipped[*]:-none}"
[ ${#failed[@]} -eq 0 ] && [ ${#skipped[@]} -eq 0 ]
