#!/usr/bin/env bash
# Builds the core, its GoogleTest suite and the extension module in one CMake
# tree (build/test, or OVIRA_TEST_BUILD), then runs the core tests (ctest) and
# the module tests (pytest) against that build. Without GoogleTest it stops
# and says what to install: it never passes without having run the core tests.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build_tree.sh
build_tree "${OVIRA_TEST_BUILD:-build/test}" -DOVIRA_SANITIZE=OFF
ctest --test-dir "$BUILD" --output-on-failure --no-tests=error
PYTHONPATH="$BUILD/python${PYTHONPATH:+:$PYTHONPATH}" python3 -m pytest tests -q -p no:cacheprovider
