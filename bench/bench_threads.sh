#!/usr/bin/env bash
# Whole-process `tessaloupe-cli info` per thread count beside the peers.
#   bench/bench_threads.sh CLI INPUTS [BENCH_IMPORT]
# CLI is a Release tessaloupe-cli, INPUTS the folder gen_inputs.py wrote
# (the STL files are added with gen_format_inputs.py when they are missing),
# BENCH_IMPORT the bench_import program of the same build. For the 1M-
# triangle binary PLY, binary and ASCII STL, ASCII PLY, OFF and OBJ: the best of 5
# runs at 1, 2, 4, 8 and all threads with the speed-up over one, beside
# `assimp info` (whole process) and, for the OBJ, a process of BENCH_IMPORT that loads it with
# tinyobjloader once; then, in process, our OBJ load with all threads beside
# tinyobjloader and a memory copy of each file's size, the ceiling where
# the scaling stops.
set -euo pipefail
cli=$(realpath "$1")
inputs=$(realpath "$2")
bench_import=${3:-}
here=$(dirname "$(realpath "$0")")
cores=$(nproc)
files=(torus_bin.ply torus_bin.stl torus_ascii.stl torus_ascii.ply torus.off torus_tri.obj)
if [ ! -f "$inputs/torus_bin.stl" ] || [ ! -f "$inputs/torus_ascii.stl" ]; then
  python3 "$here/gen_format_inputs.py" "$inputs" >/dev/null
fi

now() { date +%s%N; }
# best_ms RUNS COMMAND...: the shortest wall time of RUNS runs, in ms.
best_ms() {
  local runs=$1; shift
  local best=
  for _ in $(seq "$runs"); do
    local start; start=$(now)
    "$@" >/dev/null 2>&1
    local t=$(( $(now) - start ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v t="$best" 'BEGIN {printf "%.1f", t / 1e6}'
}

echo "tessaloupe-cli info, whole process, best of 5 ($cores cores):"
printf '  %-16s' "file"
for t in 1 2 4 8 "$cores"; do printf ' %14s' "$t threads"; done
printf ' %14s %14s\n' "assimp info" "tinyobjloader"
for f in "${files[@]}"; do
  printf '  %-16s' "$f"
  one=
  for t in 1 2 4 8 "$cores"; do
    ms=$(TESSALOUPE_THREADS=$t best_ms 5 "$cli" info "$inputs/$f")
    one=${one:-$ms}
    printf ' %7s (%4.2fx)' "$ms" "$(awk -v a="$one" -v b="$ms" 'BEGIN {print a / b}')"
  done
  if command -v assimp >/dev/null 2>&1; then printf ' %14s' "$(best_ms 3 assimp info "$inputs/$f")"; fi
  if [ -n "$bench_import" ] && [[ $f == *.obj ]]; then
    printf ' %14s' "$(best_ms 5 "$bench_import" --peak tinyobjloader "$inputs/$f")"
  fi
  echo
done

if [ -n "$bench_import" ]; then
  echo "in process, $cores threads:"
  TESSALOUPE_THREADS=$cores TESSALOUPE_BENCH_INPUTS=$inputs "$bench_import" \
    --benchmark_filter='^(tessaloupe/torus_tri.obj|tinyobjloader/torus_tri.obj|memory_copy/(torus_bin.ply|torus_bin.stl|torus_tri.obj))$'
fi
