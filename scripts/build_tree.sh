# Sourced by the test scripts: build_tree DIR [CMAKE_ARGS...] configures and
# builds the core, its GoogleTest suite and the extension module (with the
# private test submodule) in DIR, and sets BUILD to DIR's absolute path. JOBS
# (default: every core this process may run on) sets the parallel build.
# Without GoogleTest, configuring stops with a message naming what to install.
build_tree() {
  BUILD=$1
  shift
  mkdir -p "$BUILD" && BUILD=$(cd "$BUILD" && pwd)
  JOBS=${JOBS:-$(python3 -c 'import os; print(len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 2)')}
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DOVIRA_BUILD_PYTHON=ON -DOVIRA_BUILD_TESTS=ON -DOVIRA_TESTING_MODULE=ON \
    -DPython_EXECUTABLE="$(command -v python3)" "$@" >/dev/null
  cmake --build "$BUILD" -j "$JOBS"
}
