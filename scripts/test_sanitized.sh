#!/usr/bin/env bash
# Builds the core tests and the extension module with AddressSanitizer and
# UndefinedBehaviorSanitizer (float-cast-overflow included; every finding is
# fatal) in a tree of their own (build/asan, or OVIRA_SANITIZE_BUILD), then
# runs ctest and pytest against it.
#
# ctest runs the core tests of the shared code (JSON, ring buffers, road
# train, FMA dispatch) and of the candlestick detector; the per-family core
# tests run in the plain build (OVIRA_SANITIZE_CORE_TESTS=all builds them here
# too, at about twice the compile time).
#
# pytest runs the tests that cover every registered indicator generically
# (cross-form, non-finite values, the state-text fuzz test) and the
# indicator-independent ones (binding template, states, conversion, module,
# info, candlestick, first use and failed module bodies, restored rings, the
# order of batch checks); the per-family tables run in the plain build only, so the
# sanitizer run grows with the number of indicators through the generic tests
# alone. OVIRA_SANITIZE_PYTEST replaces the selection (e.g. "tests" for all).
set -euo pipefail
cd "$(dirname "$0")/.."
SELECTION=${OVIRA_SANITIZE_PYTEST:-"tests/test_cross_form.py tests/test_nonfinite.py tests/test_state_fuzz.py \
tests/test_state.py tests/test_functions.py tests/test_conversion.py tests/test_module.py tests/test_info.py \
tests/test_candlestick.py tests/test_first_use.py tests/test_restored_rings.py tests/test_batch_check_order.py"}
. scripts/build_tree.sh
build_tree "${OVIRA_SANITIZE_BUILD:-build/asan}" -DOVIRA_SANITIZE=ON \
  -DOVIRA_CORE_TEST_SET="${OVIRA_SANITIZE_CORE_TESTS:-foundation}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} ctest --test-dir "$BUILD" --output-on-failure --no-tests=error

# The interpreter is not instrumented, so the sanitizer runtime has to be the
# first library loaded: LD_PRELOAD of the compiler's libasan, with libstdc++
# beside it so that the runtime's interception of C++ exceptions finds the
# functions it wraps (without it, the first exception thrown aborts). Leak
# detection is off for Python, which keeps objects alive until exit by design.
CXX=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
ASAN_LIB=$("$CXX" -print-file-name=libasan.so)
STDCXX_LIB=$("$CXX" -print-file-name=libstdc++.so)
if [ ! -e "$ASAN_LIB" ]; then
  echo "test_sanitized.sh: $CXX has no libasan.so to preload into Python (the module run needs GCC's runtime)" >&2
  exit 1
fi
# shellcheck disable=SC2086  # the selection is a list of paths
LD_PRELOAD="$ASAN_LIB $STDCXX_LIB" ASAN_OPTIONS=detect_leaks=0 PYTHONPATH="$BUILD/python${PYTHONPATH:+:$PYTHONPATH}" \
  python3 -m pytest $SELECTION -q -p no:cacheprovider
