#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh [DIR [cmake options...]]
# TAVLO_TARGETS="a b" builds only those targets (default: everything).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths relative to the checkout, so that another clone of the same sources hits the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@"
else
  cmake "$dir" "$@" >/dev/null
fi
# CMake 3.25 with Ninja does not rerun moc when a configure adds a header to a target: a
# stamp older than its target's autogen info is dropped, so moc sees the new header.
while IFS= read -r info; do
  target_dir=$(dirname "$(dirname "$info")")/..
  name=$(basename "$(dirname "$info")" .dir)
  stamp="$target_dir/$name/timestamp"
  if [ -f "$stamp" ] && [ "$info" -nt "$stamp" ]; then rm -f "$stamp"; fi
done < <(find "$dir" -path '*/CMakeFiles/*_autogen.dir/AutogenInfo.json')
targets=()
for t in ${TAVLO_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "${TAVLO_JOBS:-2}" "${targets[@]}"
