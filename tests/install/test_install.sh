#!/usr/bin/env bash
# The install target and the Debian package: installed into a temporary
# prefix, the desktop entry and the AppStream data validated, the installed
# program started from elsewhere on a temporary home, and the package's
# file list compared with what the install target installs.
#   test_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
id=example.corvane.tessaly

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log"
cp "$build/install_manifest.txt" "$tmp/manifest" # cpack's own install writes it again
p=$tmp/prefix
for f in bin/tessaly bin/tessaly-archive bin/tessaly-import libexec/tessaly/tessaly-mdbread share/tessaly/hollin.rcc share/applications/$id.desktop \
         share/metainfo/$id.metainfo.xml share/icons/hicolor/scalable/apps/$id.svg; do
  [ -e "$p/$f" ] || fail "not installed: $f"
done
for s in 16 32 48 64 128 256; do
  [ -e "$p/share/icons/hicolor/${s}x${s}/apps/$id.png" ] || fail "no ${s}x${s} icon"
done

# The validators accept both files: no error, no warning.
out=$(desktop-file-validate "$p/share/applications/$id.desktop" 2>&1) || fail "desktop-file-validate: $out"
if grep -Eq ': (error|warning):' <<<"$out"; then fail "desktop-file-validate: $out"; fi
out=$(appstreamcli validate --no-net "$p/share/metainfo/$id.metainfo.xml" 2>&1) || fail "appstreamcli: $out"
if grep -Eq '^(E|W):' <<<"$out"; then fail "appstreamcli: $out"; fi

# The installed program runs from anywhere: started from / on a new home, it
# makes its database there and keeps running (the first-start message waits
# for the user).
mkdir -p "$tmp/home"
(cd / && HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp" QT_QPA_PLATFORM=offscreen exec "$p/bin/tessaly") >"$tmp/run.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  [ -s "$tmp/home/Tessadb/vindero.mdb" ] && break
  sleep 0.1
done
[ -s "$tmp/home/Tessadb/vindero.mdb" ] || fail "the installed program made no database: $(cat "$tmp/run.log")"
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "the installed program ended: $(cat "$tmp/run.log")"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
"$p/bin/tessaly-archive" 2>/dev/null && fail "tessaly-archive without arguments succeeded"
# tessaly-import finds its reader in ../libexec/tessaly: a text file is told
# for what it is (1), a wrong call is 2.
set +e
"$p/bin/tessaly-import" >/dev/null 2>&1; status=$?
set -e
[ "$status" -eq 2 ] || fail "tessaly-import without arguments: status $status"
printf '这不是数据库\n' >"$tmp/notes.mdb"
set +e
out=$(HOME="$tmp/home" PGSERVICEFILE="$tmp/none" "$p/bin/tessaly-import" "$tmp/notes.mdb" --dry-run 2>&1); status=$?
set -e
[ "$status" -eq 1 ] && grep -q "文本文件" <<<"$out" || fail "the installed tessaly-import did not read a file through its reader ($status): $out"

# The package holds exactly what the install target installs, under /usr,
# and depends on the libraries, the faces and Qt's plugins and translations.
(cd "$build" && cpack -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1) || fail "cpack: $(cat "$tmp/cpack.log")"
deb=$(ls "$tmp"/pkg/*.deb)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's#^\./usr/##' | sort >"$tmp/packaged"
sed "s#^$p/##" "$tmp/manifest" | sort >"$tmp/installed"
diff "$tmp/installed" "$tmp/packaged" || fail "the package's files differ from the install target's"
deps=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libsqlite3-0 libpq5 libxlsxwriter zlib1g libmdb3 fonts-arphic-uming fonts-noto-cjk qt6-qpa-plugins qt6-translations-l10n; do
  grep -q "$d" <<<"$deps" || fail "the package does not depend on $d: $deps"
done
echo "install target, validators, installed program and package: ok"
