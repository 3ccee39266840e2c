#!/usr/bin/env bash
# Makes every file a release carries into build/release, each made and checked as CI checks
# it, then their SHA-256 sums:
#   tapwright_VERSION_debian12_amd64.deb   built on this Debian 12 machine (scripts/test-package.sh:
#                                          validated, installed, started, removed)
#   tapwright_VERSION_debian13_amd64.deb   built in the Debian 13 root, for Debian 13 and 14
#                                          (scripts/test-package.sh 13: validated there, both
#                                          packages installed and started in both roots)
#   tapwright-VERSION-windows-x64.exe      the Windows installer and the zip of the program's
#   tapwright-VERSION-windows-x64.zip      folder (scripts/test-windows.sh: installed and tried
#                                          under Wine)
#   tapwright-VERSION.tar.gz               the source of the commit checked out (git archive)
#   SHA256SUMS                             sha256sum -c SHA256SUMS checks them
# Needs root (the Debian roots) and the network; a cold run makes the roots and Qt for Windows
# first (about half an hour).
#   sudo scripts/release.sh
#   scripts/release.sh --gather   only gathers what those three scripts made earlier in this
#                                 checkout (as .ci/run does after running them), adds the source
#                                 archive and the sums
. "$(dirname "$0")/lib/preamble.sh"
out=build/release

fail() {
  echo "release: $*" >&2
  exit 1
}

version=$(sed -n 's/^project(Tapwright VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "no version in CMakeLists.txt"

case ${1:-} in
  --gather) ;;
  "")
    [[ $(id -u) -eq 0 ]] || exec sudo "$0" "$@"
    scripts/test-package.sh
    scripts/test-package.sh 13
    scripts/test-windows.sh
    ;;
  *)
    sed -n '2,20p' "$0" >&2
    exit 2
    ;;
esac

if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "release: the checkout has changes that are not committed; the source archive is of" \
    "$(git rev-parse --short HEAD) without them" >&2
fi

# The one file a build made that matches $1; fails when there is none or more than one.
one() {
  local -a found
  mapfile -t found < <(compgen -G "$1" || true)
  ((${#found[@]} == 1)) || fail "expected one file $1, found ${#found[@]}: run it without --gather"
  echo "${found[0]}"
}
debian12=$(one "build/package/tapwright_${version}_amd64.deb")
debian13=$(one "build/package-debian13/tapwright_${version}_amd64.deb")
installer=$(one "build/windows-qt/tapwright-${version}-windows-x64.exe")
zip=$(one "build/windows-qt/tapwright-${version}-windows-x64.zip")

rm -rf "$out"
mkdir -p "$out"
cp "$debian12" "$out/tapwright_${version}_debian12_amd64.deb"
cp "$debian13" "$out/tapwright_${version}_debian13_amd64.deb"
cp "$installer" "$zip" "$out/"
git archive --format=tar.gz --prefix="tapwright-$version/" -o "$out/tapwright-$version.tar.gz" HEAD
# Each package is of this version; the Debian 13 one is the one built with libei.
for deb in "$out"/*.deb; do
  [[ $(dpkg-deb --field "$deb" Version) == "$version" ]] || fail "$deb is not version $version"
done
dpkg-deb --field "$out/tapwright_${version}_debian13_amd64.deb" Depends | grep -q libei1 ||
  fail "the Debian 13 package does not depend on libei1"
(cd "$out" && sha256sum -- *.deb *.exe *.zip *.tar.gz >SHA256SUMS && sha256sum --quiet -c SHA256SUMS)
echo "release: $out, of $(git rev-parse --short HEAD):"
(cd "$out" && ls -l --time-style=+ -- * | awk '{printf "  %10d  %s\n", $5, $NF}')
