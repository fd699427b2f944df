#!/usr/bin/env bash
# Quick start for a fresh Debian 12 machine.
#   ./build.sh run    install what is missing, build, open the program on the built-in model
#   ./build.sh test   install what is missing, build, run every test
# Extra modes for developers:
#   ./build.sh asan   build with AddressSanitizer/UBSan into build-asan and run every test
#   ./build.sh bench  install the peers, build the benchmarks optimised into build-bench, run them all
set -euo pipefail
cd "$(dirname "$0")"

# What the program needs to build and run.
RUN_PACKAGES=(build-essential cmake pkg-config qt6-base-dev libspng-dev libtinygltf-dev nlohmann-json3-dev)
# What the tests add: GoogleTest, the outside readers and decoder they
# cross-check against, and a decimal-comma locale for the number readers.
TEST_PACKAGES=(libgtest-dev libgmock-dev libjpeg-turbo-progs assimp-utils libtinyobjloader-dev imagemagick
               locales-all python3 admesh xvfb xauth openbox bubblewrap)
# What the benchmarks add: Google Benchmark and the peers they measure in the
# same run (assimp, tinyobjloader, libjpeg-turbo, Mesa's llvmpipe through EGL,
# GNU parallel beside the batch command); python3 writes their inputs and
# cjpeg the JPEG one.
BENCH_PACKAGES=(libbenchmark-dev libassimp-dev assimp-utils libtinyobjloader-dev libjpeg-dev libjpeg-turbo-progs
                libegl-dev libgl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri python3 parallel)

install_missing() {  # install_missing PACKAGE...
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

jobs() { nproc 2>/dev/null || echo 2; }

build() {  # build DIR TYPE [cmake options...]
  local dir=$1 type=$2; shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@"
  cmake --build "$dir" -j "$(jobs)"
}

# The glTF-Validator the tests run through node, installed into DIR/node
# where npm works; the tests that need it are skipped otherwise.
install_gltf_validator() {  # install_gltf_validator DIR
  [ -f "$1/node/node_modules/gltf-validator/package.json" ] && return 0
  command -v npm >/dev/null 2>&1 || { echo "npm missing: the glTF-Validator test is skipped" >&2; return 0; }
  mkdir -p "$1/node"
  npm install --prefix "$1/node" --no-audit --no-fund gltf-validator >/dev/null 2>&1 ||
    echo "npm could not install gltf-validator: the glTF-Validator test is skipped" >&2
}

run_tests() {  # run_tests DIR
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$1" --output-on-failure -j "$(jobs)"
}

mode=${1:-}
case "$mode" in
  run)
    install_missing "${RUN_PACKAGES[@]}"
    build build RelWithDebInfo -DTESSALOUPE_BUILD_TESTS=OFF
    exec build/app/qt/tessaloupe
    ;;
  test)
    install_missing "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build build RelWithDebInfo -DTESSALOUPE_BUILD_TESTS=ON
    install_gltf_validator build
    run_tests build
    # Unoptimised too: there every inline function is called out of line, so
    # two different definitions of one name in the tests or the code cannot
    # hide behind the optimiser (the linker keeps only one of them).
    build build-debug Debug -DTESSALOUPE_BUILD_TESTS=ON
    run_tests build-debug
    ;;
  asan)
    install_missing "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build build-asan RelWithDebInfo -DTESSALOUPE_BUILD_TESTS=ON -DTESSALOUPE_SANITIZE=ON
    install_gltf_validator build-asan
    ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan_system_libraries.supp run_tests build-asan
    ;;
  bench)
    install_missing "${RUN_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    # The build writes the inputs into build-bench/bench_inputs once.
    build build-bench Release -DTESSALOUPE_BUILD_TESTS=OFF -DTESSALOUPE_BUILD_GUI=OFF -DTESSALOUPE_BUILD_BENCH=ON
    export TESSALOUPE_BENCH_INPUTS=$PWD/build-bench/bench_inputs
    for program in build-bench/bench/bench_* build-bench/bench/peer_*; do
      [ -x "$program" ] || continue
      echo "== ${program##*/}"
      "$program"
    done
    echo "== bench_thumbnail.sh"
    bench/bench_thumbnail.sh build-bench/tessaloupe-cli "$TESSALOUPE_BENCH_INPUTS"
    echo "== bench_threads.sh"
    bench/bench_threads.sh build-bench/tessaloupe-cli "$TESSALOUPE_BENCH_INPUTS" build-bench/bench/bench_import
    # The same at 8M triangles, from a scaled set of the inputs.
    inputs_8m=$PWD/build-bench/bench_inputs_8m
    [ -f "$inputs_8m/manifest.json" ] || python3 bench/gen_inputs.py "$inputs_8m" --scale=8
    echo "== bench_threads.sh, 8M triangles"
    bench/bench_threads.sh build-bench/tessaloupe-cli "$inputs_8m" build-bench/bench/bench_import
    ;;
  *)
    echo "usage: $0 run|test|asan|bench" >&2
    exit 2
    ;;
esac
