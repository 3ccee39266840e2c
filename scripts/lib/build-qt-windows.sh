#!/usr/bin/env bash
# Builds qtbase for 64-bit Windows (mingw-w64, -posix threads) from Debian's own source package,
# with Debian's Qt of the same version as the host tools (moc, rcc, uic), and installs it into a
# cache folder outside the checkout. Only what the program needs is built: Core, Gui, Widgets, the
# qwindows platform plugin and the Windows styles.
#
# The install is reused when it exists and was made by this same recipe (a stamp holds the hash
# of the recipe below), so a second run returns at once. The folder it installed into is printed
# as the last line of standard output.
#   scripts/lib/build-qt-windows.sh            print the prefix, building it first if needed
#   TAPWRIGHT_QT_WINDOWS_CACHE=DIR ...         the cache root (default ~/.cache/tapwright)
. "$(dirname "$0")/preamble.sh"
. scripts/lib/cached-build.sh
start=$(date +%s)

qt_version=6.4.2
cache_root=${TAPWRIGHT_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tapwright}

# Everything that shapes the result; its hash names the install, so a changed recipe builds anew.
features_off=(
  network sql dbus printsupport testlib concurrent xml opengl vulkan direct2d directwrite3
  tabletevent jpeg zstd icu glib pkg_config androiddeployqt
)
configure_args=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DINPUT_opengl=no
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF
)
for f in "${features_off[@]}"; do configure_args+=("-DFEATURE_$f=OFF"); done
recipe_hash=$( (
  echo "$qt_version"
  printf '%s\n' "${configure_args[@]}"
  cat cmake/mingw-w64-x86_64.cmake cmake/mingw-w64-x86_64-qt.cmake
) | recipe_hash)
prefix="$cache_root/qt-$qt_version-mingw64-$recipe_hash"

say() { echo "build-qt-windows: $*" >&2; }

if cached_build_ready "$prefix" "$recipe_hash"; then
  say "reusing $prefix ($(($(date +%s) - start)) s)"
  echo "$prefix"
  exit 0
fi

scripts/install-deps.sh --windows >&2

# The source package needs a deb-src entry beside the configured deb ones.
if ! grep -rqs -e '^Types: deb-src' -e '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  src_list=/etc/apt/sources.list.d/tapwright-deb-src.sources
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo_cmd[@]}" tee "$src_list" >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/tapwright-deb-src.list >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
fi

work="$cache_root/qt-$qt_version-mingw64-work"
rm -rf "$work"
mkdir -p "$work"
(
  cd "$work"
  say "fetching the source package"
  apt-get source --download-only -qq qt6-base >&2
  dpkg-source --no-check --skip-patches -x ./*.dsc src >&2
)
src="$work/src"
# Debian's patches, all but the one that only concerns Debian's own cross packages.
if [[ -f "$src/debian/patches/series" ]]; then
  grep -v -e '^#' -e '^$' -e 'cross.patch' "$src/debian/patches/series" | while read -r p _; do
    patch -d "$src" -p1 -s <"$src/debian/patches/$p" >&2
  done
fi

say "configuring"
cmake -S "$src" -B "$work/build" "${configure_args[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64-qt.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/configure.log" 2>&1 || {
  tail -50 "$work/configure.log" >&2
  exit 1
}
say "building (about half an hour on two cores)"
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || {
  tail -50 "$work/build.log" >&2
  exit 1
}
rm -rf "$prefix"
cmake --install "$work/build" >/dev/null
cached_build_done "$prefix" "$recipe_hash"
rm -rf "$work"
say "built $prefix in $(($(date +%s) - start)) s"
echo "$prefix"
