#!/usr/bin/env bash
# A folder of the build without its CMakeLists.txt must stop the configure
# with an error naming it, never leave its part or its tests out quietly.
# Each case configures a copy of the source tree (sources only, no build
# trees) with one folder's CMakeLists.txt removed; the copy with nothing
# removed must configure.
# Usage: tests/build/missing_folder_test.sh SOURCE_DIR
set -uo pipefail
SRC="$(cd "${1:?source dir}" && pwd)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/carvina-missing-folder.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

copy_tree() {
  mkdir -p "$1"
  tar -C "$SRC" --exclude=./build --exclude=./.git -cf - . | tar -C "$1" -xf -
}

configure() {
  cmake -S "$1" -B "$1/build/cfg" -G Ninja -DCMAKE_BUILD_TYPE=Debug >"$1/configure.log" 2>&1
}

failed=0
copy_tree "$WORK/whole"
if configure "$WORK/whole"; then
  echo "ok - the whole tree configures"
else
  echo "not ok - the whole tree configures"; tail -20 "$WORK/whole/configure.log"; failed=1
fi

# A platform folder, a test folder (whose suite would vanish), a tool and
# the benchmarks.
for dir in platform/ib tests/ib tools/report bench; do
  tree="$WORK/${dir//\//_}"
  copy_tree "$tree"
  rm "$tree/$dir/CMakeLists.txt"
  if configure "$tree"; then
    echo "not ok - without $dir/CMakeLists.txt the configure succeeded"; failed=1
  elif ! grep -q "$dir" "$tree/configure.log" || ! grep -q "CMake Error" "$tree/configure.log"; then
    echo "not ok - without $dir/CMakeLists.txt the error does not name the folder"
    head -20 "$tree/configure.log"; failed=1
  else
    echo "ok - without $dir/CMakeLists.txt the configure fails naming it"
  fi
  rm -rf "$tree"
done
exit "$failed"
