#!/bin/sh
# What `cmake --install` puts under a prefix is one consistent set for the desktop:
#   check-installed-files.sh <build-dir> <appstream-id>
# the program, its manual page, the launcher and the description named after the id, the
# icon the launcher names in every size (PNGs of the size their folder says, an SVG of
# shapes, not of pixels), and a description that names the project (its address, licence,
# developer and a screenshot from its repository). AppStream's and the desktop's checkers
# must have nothing to say about the tree.
set -u
build=$1
id=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failed=0
fail() {
  echo "$*"
  failed=1
}

cmake --install "$build" --prefix "$root/usr" >/dev/null || { echo "cmake --install failed"; exit 1; }
share=$root/usr/share
launcher=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml
for f in "$root/usr/bin/orlo" "$share/man/man1/orlo.1" "$launcher" "$metainfo" \
         "$share/icons/hicolor/scalable/apps/$id.svg"; do
  test -f "$f" || fail "not installed: ${f#"$root"}"
done
for size in 16 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$id.png
  if ! test -f "$png"; then
    fail "not installed: ${png#"$root"}"
    continue
  fi
  # The width and height in the PNG's header (bytes 16 to 23, big-endian).
  dims=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
  expected="0 0 $((size / 256)) $((size % 256)) 0 0 $((size / 256)) $((size % 256))"
  test "$dims" = "$expected" || fail "$size x $size icon has the header sizes: $dims"
done
test "$failed" = 0 || exit 1

# The launcher names the icon and the description names the launcher.
grep -qx "Icon=$id" "$launcher" || fail "the launcher does not name the icon $id: $(grep '^Icon=' "$launcher")"
grep -q "<id>$id</id>" "$metainfo" || fail "the description's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the description does not launch $id.desktop"
# The project's own address, licence and developer; no placeholder left.
homepage=$(sed -n 's|.*<url type="homepage">\(.*\)</url>.*|\1|p' "$metainfo")
case $homepage in
  https://github.com/*/*) ;;
  *) fail "no homepage in the project's repository: '$homepage'" ;;
esac
repository=${homepage#https://github.com/}
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "no project licence"
grep -Eq "<developer_name>.+</developer_name>|<developer id=\"[a-z0-9_.]+\">" "$metainfo" ||
  fail "no developer"
grep -q "<image>https://raw.githubusercontent.com/$repository/[^/]*/docs/panel.png</image>" "$metainfo" ||
  fail "the screenshot is not docs/panel.png of $repository: $(grep '<image>' "$metainfo")"
! grep -qi "example\.\(org\|com\)\|org\.example" "$metainfo" "$launcher" || fail "a placeholder is left"
# Shapes, not a grid of pixels.
svg=$share/icons/hicolor/scalable/apps/$id.svg
elements=$(grep -c '<\(rect\|circle\|path\)' "$svg")
test "$elements" -le 40 || fail "the SVG icon is $elements shapes, a grid of pixels"
grep -q 'crispEdges' "$svg" && fail "the SVG icon is drawn as pixels (crispEdges)"

out=$(appstreamcli validate-tree --pedantic --no-net --no-color "$root" 2>&1)
test "$out" = "✔ Validation was successful." || fail "appstreamcli validate-tree: $out"
out=$(desktop-file-validate "$launcher" 2>&1)
test -z "$out" || fail "desktop-file-validate: $out"
exit $failed
