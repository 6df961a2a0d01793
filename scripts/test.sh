#!/usr/bin/env bash
# Builds the core, its GoogleTest suite and the extension module in one CMake
# tree, then runs the core tests (ctest) and the module tests (pytest) against
# that build. Without GoogleTest it stops and says what to install: it never
# passes without having run the core tests.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${OVIRA_TEST_BUILD:-build/test}
mkdir -p "$BUILD" && BUILD=$(cd "$BUILD" && pwd)
JOBS=${JOBS:-$(python3 -c 'import os; print(os.cpu_count() or 2)')}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DOVIRA_BUILD_PYTHON=ON -DOVIRA_BUILD_TESTS=ON -DOVIRA_TESTING_MODULE=ON \
  -DPython_EXECUTABLE="$(command -v python3)" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
ctest --test-dir "$BUILD" --output-on-failure --no-tests=error
if [ -d "$BUILD/python" ]; then
  PYTHONPATH="$BUILD/python${PYTHONPATH:+:$PYTHONPATH}" python3 -m pytest tests -q -p no:cacheprovider
fi
