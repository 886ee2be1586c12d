#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it as a downstream project would: a C and a
# C++ program built once through the CMake package and once through pkg-config, the installed
# command and man page, nothing pointing back into the build folder, and only the public
# functions exported.
#   check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libvelm.so' | head -1)")
export LD_LIBRARY_PATH=$libdir

fail() { echo "check_install: $*" >&2; exit 1; }

# The shared library: versioned SONAME and links.
soname=$(readelf -d "$libdir/libvelm.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[[ $soname =~ ^libvelm\.so\.[0-9]+$ ]] || fail "SONAME is '$soname'"
[[ -e $libdir/$soname ]] || fail "$soname is not installed"

# The dialogs' window module, when the build has one: beside the library, exporting its entry.
if [[ -e $build/libvelm_dialogs_qt.so ]]; then
  module=$libdir/libvelm_dialogs_qt.so
  [[ -e $module ]] || fail "the window module is not installed beside libvelm.so"
  entries=$(nm -D --defined-only "$module" | awk '{print $3}' | sort -u | tr '\n' ' ')
  [[ $entries == "VelmWindowModule " ]] || fail "the window module exports: $entries"
  [[ -x $libdir/velm/velm-display-probe ]] || fail "the display probe is not beside the module"
  QT_QPA_PLATFORM=offscreen "$libdir/velm/velm-display-probe" offscreen 2>/dev/null |
    grep -qx started || fail "the installed display probe does not start Qt"
fi

# Through the CMake package.
cmake -S "$source/tests/install" -B "$work/cmake-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/hello_c" "$work/a.eml" | grep -qx Installed || fail "CMake C program"
"$work/cmake-build/hello_cpp" | grep -q '^20004 ' || fail "CMake C++ program"

# Through pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
read -ra flags <<<"$(pkg-config --cflags --libs velm)"
cc -std=c11 -Wall -Werror "$source/tests/install/hello.c" "${flags[@]}" -o "$work/pc_c"
c++ -std=c++17 -Wall -Werror "$source/tests/install/hello.cpp" "${flags[@]}" -o "$work/pc_cpp"
"$work/pc_c" "$work/b.eml" | grep -qx Installed || fail "pkg-config C program"
"$work/pc_cpp" | grep -q '^20004 ' || fail "pkg-config C++ program"

# The command, its man page and completion.
env -u LD_LIBRARY_PATH "$prefix/bin/velm" --version | grep -q '^velm ' || fail "velm --version"
[[ -s $prefix/share/man/man1/velm.1 ]] || fail "no man page"
[[ -s $prefix/share/bash-completion/completions/velm ]] || fail "no bash completion"

# Nothing installed refers to the build folder.
if grep -rlF "$build" "$prefix" >/dev/null; then
  fail "installed files name the build folder: $(grep -rlF "$build" "$prefix" | tr '\n' ' ')"
fi

# Exported symbols are exactly the functions the public headers declare.
nm -D --defined-only "$libdir/libvelm.so" | awk '{print $3}' | sort -u >"$work/exported"
grep -hoE '^VELM_API [^(]*\(' "$prefix"/include/velm/*.h | sed 's/.*[ *]\([A-Za-z0-9_]*\)($/\1/' |
  sort -u >"$work/declared"
if ! diff -u "$work/declared" "$work/exported"; then
  fail "exported symbols differ from the public headers"
fi
echo "check_install: passed"
