#!/usr/bin/env bash
# The Debian packages as a site gets them: cpack writes them from the build,
# their file lists and Depends are checked, lintian finds no error, and all
# of them are installed into a fresh root with dpkg. From that root the C
# example is built twice (pkg-config, CMake find_package) and each build runs
# one HIS session against the installed simulator, configured through the
# installed manifest. Then the run-time package is upgraded unattended, as a
# site's fifty workstations are, from the 1.0.0 layout (its site settings a
# conffile holding "version") and from a package of another version: no
# question, the site's edits kept, the new version sent; and purged.
#
#   package_test.sh BUILD_DIR SOURCE_DIR MULTIARCH DEB_VERSION SOVERSION
set -euo pipefail

build=$1 source=$2 multiarch=$3 version=$4 soversion=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/varno-package-XXXXXX")
sim_pid=
cleanup() {
  if [[ -n "$sim_pid" ]]; then kill "$sim_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
step() { echo "== $* ($SECONDS s)"; }

lib=usr/lib/$multiarch
private=$lib/varno
runtime=libvarnostandard$soversion

step "cpack"
(cd "$build" && cpack -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  exit 1
}
declare -A deb
for package in "$runtime" varno-tool libvarnostandard-dev varno-service-sim; do
  deb[$package]=$work/out/${package}_${version}_$(dpkg --print-architecture).deb
  [[ -f ${deb[$package]} ]] || { echo "no package $package" >&2; exit 1; }
done

step "file lists"
# The listing of a package as "path" or "path -> target", one per line.
listing() {
  dpkg-deb -c "$1" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' |
    sed 's|^\./||; s|/$||'
}
for package in "${!deb[@]}"; do listing "${deb[$package]}" >"$work/$package.list"; done

expect_entries() {
  local package=$1; shift
  local entry
  for entry in "$@"; do
    grep -qxF -- "$entry" "$work/$package.list" ||
      fail "$package lacks $entry"
  done
}
expect_entries "$runtime" \
  etc/varno/manifest.d \
  "$private/manifest.json -> ../../../../etc/varno/manifest.json" \
  "$private/manifest.d -> ../../../../etc/varno/manifest.d" \
  "$private/manifest.package.json" \
  usr/share/varno/manifest.json.sample \
  "usr/share/doc/$runtime/copyright"
expect_entries varno-tool \
  "usr/bin/varnoTool -> ../lib/$multiarch/varno/varnoTool" \
  "usr/bin/varnoctl -> ../lib/$multiarch/varno/varnoctl" \
  "$private/varnoTool" "$private/varnoctl" \
  usr/share/applications/varno-tool.desktop \
  usr/share/icons/hicolor/scalable/apps/varno-tool.svg \
  usr/share/doc/varno-tool/copyright
expect_entries libvarnostandard-dev \
  usr/include/varnostandard.h usr/include/qem_certificate.h \
  "$lib/cmake/varnostandard/varnostandard-config.cmake" \
  "$lib/cmake/qem-certificate/qem-certificate-config.cmake" \
  "$lib/pkgconfig/varnostandard.pc" "$lib/pkgconfig/qem-certificate.pc" \
  usr/share/doc/libvarnostandard-dev/copyright
expect_entries varno-service-sim \
  usr/bin/varno-service-sim \
  "$lib/varno-sim/libfzyktclient.so" "$lib/varno-sim/libfjinterFace.so" \
  "$lib/varno-sim/libDesAlgo.so" \
  usr/share/varno-service-sim/scenarios/demo.json \
  usr/share/doc/varno-service-sim/copyright

# The private directory of the run-time package holds exactly what the
# library loads and reads: a simulator or test library there would answer
# for a real card reader.
grep "^$private/" "$work/$runtime.list" | sed "s|^$private/||" | sort \
  >"$work/private.actual"
sort >"$work/private.expected" <<EOF
libqem-certificate.so -> libqem-certificate.so.$soversion
libqem-certificate.so.$soversion -> libqem-certificate.so.${version%-*}
libqem-certificate.so.${version%-*}
libvarno-camera.so
libvarnostandard.so -> libvarnostandard.so.$soversion
libvarnostandard.so.$soversion -> libvarnostandard.so.${version%-*}
libvarnostandard.so.${version%-*}
manifest.d -> ../../../../etc/varno/manifest.d
manifest.json -> ../../../../etc/varno/manifest.json
manifest.package.json
varno-dialogs
EOF
diff -u "$work/private.expected" "$work/private.actual" ||
  fail "$runtime: the private directory differs (- expected, + packaged)"
for package in varno-tool libvarnostandard-dev varno-service-sim; do
  grep -v "^$private/\(varnoTool\|varnoctl\)$" "$work/$package.list" |
    grep "^$private/" && fail "$package puts files into $private/"
done
cat "$work"/*.list | grep -E "${build#/}|^usr/local|without-" &&
  fail "a package holds a path of the build tree or a test variant"

step "Depends"
depends() { dpkg-deb -f "${deb[$1]}" Depends; }
expect_depends() {
  local package=$1; shift
  local wanted field
  field=$(depends "$package")
  for wanted in "$@"; do
    [[ ", $field," == *", $wanted"[\ ,]* ]] ||
      fail "$package: Depends lacks $wanted ($field)"
  done
}
# Computed from the binaries: the libraries' own run-time dependencies and
# Qt for the dialog program; the packages of the tools on the libraries.
expect_depends "$runtime" libc6 libssl3 libcurl4 libjsoncpp25 libtinyxml2-9 \
  libgoogle-glog0v6 libqt6widgets6 qt6-qpa-plugins
expect_depends varno-tool "$runtime (= $version)" libqt6widgets6 libcurl4
expect_depends libvarnostandard-dev "$runtime (= $version)"
expect_depends varno-service-sim libssl3 libjsoncpp25
depends varno-service-sim | grep -i qt && fail "varno-service-sim depends on Qt"
# The site's settings are no package file, so no upgrade asks about them.
dpkg-deb --ctrl-tarfile "${deb[$runtime]}" | tar -t | grep -x ./conffiles &&
  fail "$runtime has conffiles"
grep -x "etc/varno/manifest.json" "$work/$runtime.list" &&
  fail "$runtime ships the site's /etc/varno/manifest.json"

step "changelogs carry the version built"
for package in "${!deb[@]}"; do
  dpkg-deb --fsys-tarfile "${deb[$package]}" |
    tar -xO "./usr/share/doc/$package/changelog.Debian.gz" | gzip -dc | head -n 1 |
    grep -F "$package ($version) " >/dev/null ||
    fail "$package: the changelog's first entry is not $version"
done

step "stripped binaries, debugging symbols, versioned names"
extracted=$work/extracted
for package in "${!deb[@]}"; do dpkg-deb -x "${deb[$package]}" "$extracted"; done
while IFS= read -r -d '' binary; do
  description=$(file -b "$binary")
  if [[ $description == ELF* && $description != *", stripped"* ]]; then
    fail "${binary#"$extracted"/} is not stripped"
  fi
done < <(find "$extracted" -type f -print0)
for package in "$runtime" varno-tool varno-service-sim; do
  dbgsym=$work/out/${package}-dbgsym_${version}_$(dpkg --print-architecture).ddeb
  if [[ ! -f $dbgsym ]]; then
    fail "no debugging symbols package for $package"
  elif ! dpkg-deb -c "$dbgsym" | grep '/usr/lib/debug/.build-id/.*\.debug$' >/dev/null; then
    fail "$dbgsym holds no debugging symbols"
  fi
done
for name in libvarnostandard libqem-certificate; do
  soname=$(readelf -d "$extracted/$private/$name.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname == "$name.so.$soversion" ]] || fail "$name: SONAME '$soname'"
done

step "manual pages, guides and examples"
# Each program's manual page in the package that holds the program, readable
# by man; the guides and the examples in the development package, where the
# sample settings point.
expect_entries varno-tool \
  usr/share/man/man1/varnoctl.1.gz usr/share/man/man1/varnoTool.1.gz
expect_entries varno-service-sim usr/share/man/man1/varno-service-sim.1.gz
dev_doc=usr/share/doc/libvarnostandard-dev
expect_entries libvarnostandard-dev \
  "$dev_doc/integration.md" "$dev_doc/settings.md" \
  "$dev_doc/settlement-journal.md" \
  "$dev_doc/examples/README.md" "$dev_doc/examples/c/his_session.c" \
  "$dev_doc/examples/c/Makefile" "$dev_doc/examples/c/CMakeLists.txt" \
  "$dev_doc/examples/c/card-reader.json" "$dev_doc/examples/python/his_session.py" \
  "$dev_doc/examples/java/HisSession.java" "$dev_doc/examples/java/README.md"
for page in "$extracted"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
    fail "man cannot show ${page#"$extracted"/}"
  [[ -z $warnings ]] || fail "${page#"$extracted"/}: $warnings"
done
grep -qF "/$dev_doc/settings.md" "$extracted/usr/share/varno/manifest.json.sample" ||
  fail "the sample manifest.json does not point to /$dev_doc/settings.md"

step "lintian"
lintian --tag-display-limit 0 "${deb[@]}" >"$work/lintian.out" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.out" || true
grep '^E: ' "$work/lintian.out" && fail "lintian reports errors"

step "sample settings match the settings the code reads"
# Every key the settings class reads stands in the site's sample (a
# commented-out line shows its default) or, for the version, in the
# package's own file; neither names a key the code ignores.
grep -ohE '(GetString|PositiveSetting)\("[a-z0-9_]+"' \
  "$source/common/config/ManagerConfig.cc" | sed 's/.*("\(.*\)"/\1/' | sort -u \
  >"$work/keys.code"
sed -nE 's|^ *(// *)?"([a-z0-9_]+)": "[^"]*",?$|\2|p' \
  "$extracted/usr/share/varno/manifest.json.sample" \
  "$extracted/$private/manifest.package.json" | sort -u >"$work/keys.sample"
grep -F "\"version\": \"v${version%-*}\"" "$extracted/$private/manifest.package.json" \
  >/dev/null || fail "manifest.package.json does not carry v${version%-*}"
diff -u "$work/keys.code" "$work/keys.sample" ||
  fail "settings read by the code (-) and in the sample manifest (+) differ"

step "dpkg --root"
# A fresh root with an initialised dpkg database.
new_root() {
  mkdir -p "$1/var/lib/dpkg/info" "$1/var/lib/dpkg/updates"
  touch "$1/var/lib/dpkg/status" "$1/var/lib/dpkg/available"
}
# dpkg on ROOT as an unattended upgrade runs it: standard input closed and no
# --force-conf* option, so a conffile question would fail the run. The host's
# libraries are not in the root, hence --force-depends.
root_dpkg() {
  local root=$1; shift
  dpkg --root="$root" --log=/dev/null --force-depends --force-not-root \
    --force-script-chrootless "$@" <&-
}
root=$work/root
new_root "$root"
root_dpkg "$root" -i "${deb[@]}" >"$work/dpkg.log" 2>&1 || {
  cat "$work/dpkg.log" >&2
  exit 1
}
[[ $(dpkg --root="$root" -l | grep -c '^ii') == 4 ]] || fail "dpkg does not list four installed packages"
cmp -s "$root/usr/share/varno/manifest.json.sample" "$root/etc/varno/manifest.json" ||
  fail "the installation did not make /etc/varno/manifest.json from the sample"
# The shared log folder, made by the run-time package inside the root only.
[[ $(stat -c '%a %U %G' "$root/var/log/varno" 2>&1) == "3777 root adm" ]] ||
  fail "var/log/varno: $(stat -c '%a %U %G' "$root/var/log/varno" 2>&1)"

step "installed simulator"
# The demo scenario, its service requiring the version being built: a
# library that sent an older one could not log in.
sed -E "s/\"bae001\": \"v[0-9.]+\"/\"bae001\": \"v${version%-*}\"/" \
  "$root/usr/share/varno-service-sim/scenarios/demo.json" >"$work/scenario.json"
grep -F "\"bae001\": \"v${version%-*}\"" "$work/scenario.json" >/dev/null ||
  fail "the scenario requires no version"
"$root/usr/bin/varno-service-sim" --port 0 --scenario "$work/scenario.json" \
  >"$work/sim.out" 2>&1 &
sim_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$work/sim.out" | head -n 1)
  [[ -n $port ]] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n $port ]] || { cat "$work/sim.out" >&2; exit 1; }
cat >"$root/etc/varno/manifest.json" <<EOF
{
  "main_url": "http://127.0.0.1:$port/",
  "settle_url": "http://127.0.0.1:$port/settle",
  "his_code_page": "UTF-8"
}
EOF
# The card-reader simulators, linked beside the installed library as a
# developer would.
for reader in libfzyktclient.so libfjinterFace.so libDesAlgo.so; do
  ln -s "../varno-sim/$reader" "$root/$private/$reader"
done

# One HIS session; the library logs and keeps its cookies in a scratch home.
session() {
  local name=$1; shift
  mkdir -p "$work/home-$name"
  if ! (cd "$work/home-$name" &&
        env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home-$name" \
          XDG_STATE_HOME="$work/home-$name/state" LC_ALL=zh_CN.UTF-8 \
          VARNO_CARDREADER_SCENARIO="$source/examples/c/card-reader.json" \
          "$@") >"$work/$name.out" 2>&1; then
    fail "$name failed"
    cat "$work/$name.out" >&2
  else
    sed 's/^/  /' "$work/$name.out"
  fi
}

step "examples/c with pkg-config"
cp -r "$source/examples/c" "$work/make"
rm -f "$work/make/his_session"
PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/$lib/pkgconfig:$root/usr/share/pkgconfig \
  make -s -C "$work/make" >"$work/make.log" 2>&1 || { cat "$work/make.log" >&2; exit 1; }
# Installed, the module names the private directory as the run path; under
# a sysroot pkgconf moves that into the root too.
PKG_CONFIG_LIBDIR=$root/$lib/pkgconfig pkg-config --libs varnostandard |
  grep -e "-Wl,-rpath,/$private " >/dev/null ||
  fail "varnostandard.pc gives no run path /$private"
readelf -d "$work/make/his_session" | grep "R.*PATH.*\[$root/$private\]" >/dev/null ||
  fail "the pkg-config build does not record $root/$private"
session make "$work/make/his_session"

step "examples/c with find_package"
# Without the run path CMake adds in a build tree, as the HIS installs it:
# the package's own run path must find the library.
cmake -S "$source/examples/c" -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_ROOT_PATH="$root" -DCMAKE_PREFIX_PATH=/usr \
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DCMAKE_SKIP_BUILD_RPATH=ON \
  >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; exit 1; }
session cmake "$work/cmake/his_session"
grep "libvarnostandard.so.$soversion => $root/$private/" \
  <(ldd "$work/cmake/his_session") >/dev/null || fail "the find_package build does not load the installed library"

step "installed varnoctl doctor"
# /usr/bin/varnoctl is a link: the program must find the library and the
# settings of the private directory.
session doctor env QT_QPA_PLATFORM=offscreen "$root/usr/bin/varnoctl" doctor
grep "| .*/$private/varno-dialogs shows windows on QT_QPA_PLATFORM=offscreen" \
  "$work/doctor.out" >/dev/null ||
  fail "the installed dialog program cannot show windows"
grep -F "| version v${version%-*} ($root/$private/manifest.package.json)" \
  "$work/doctor.out" >/dev/null || fail "doctor does not read the package's version"
grep -F "| site settings $root/etc/varno/manifest.json read" "$work/doctor.out" \
  >/dev/null || fail "doctor does not name the site's file in /etc"

# A run-time package of another version, repacked from the one built: its
# control data and package file carry OLD_VERSION; with "layout-1.0.0" it is
# the package as 1.0.0 shipped it: no package file, no drop-in folder, no
# maintainer scripts, and /etc/varno/manifest.json a conffile holding
# "version" (the sample of that release, tests/fixtures/packaging).
repack_runtime() {
  local old_version=$1 layout=$2 output=$3
  local tree=$work/repack-$old_version
  rm -rf "$tree"
  dpkg-deb -R "${deb[$runtime]}" "$tree"
  sed -i "s/^Version: .*/Version: $old_version/" "$tree/DEBIAN/control"
  if [[ $layout == layout-1.0.0 ]]; then
    rm -rf "$tree/DEBIAN/postinst" "$tree/DEBIAN/postrm" \
      "$tree/$private/manifest.package.json" "$tree/$private/manifest.d" \
      "$tree/etc/varno/manifest.d" "$tree/usr/share/varno"
    sed -i '/manifest\.package\.json\|usr\/share\/varno\//d' "$tree/DEBIAN/md5sums"
    cp "$source/tests/fixtures/packaging/manifest-1.0.0.json" "$tree/etc/varno/manifest.json"
    echo /etc/varno/manifest.json >"$tree/DEBIAN/conffiles"
  else
    sed -i -E "s/\"version\": \"v[0-9.]+\"/\"version\": \"v${old_version%-*}\"/" \
      "$tree/$private/manifest.package.json"
  fi
  dpkg-deb --root-owner-group -b "$tree" "$output" >/dev/null
}

# The upgrade of a site's workstation: the older package installed, its
# settings edited by the site, then the packages built here installed over
# it unattended. The site's lines stay, no copy is left beside them, no
# "version" hides the package's, and a login to a service that requires the
# new version succeeds.
upgrade_from() {
  local name=$1 old_version=$2 layout=$3
  local up=$work/root-$name
  step "upgrade from $old_version ($layout)"
  repack_runtime "$old_version" "$layout" "$work/$name.deb"
  new_root "$up"
  root_dpkg "$up" -i "$work/$name.deb" >"$work/$name-install.log" 2>&1 || {
    fail "$old_version does not install"; cat "$work/$name-install.log" >&2; return
  }
  local site=$up/etc/varno/manifest.json
  sed -i -e "s|\"main_url\": \"\"|\"main_url\": \"http://127.0.0.1:$port/\"|" \
    -e "s|\"settle_url\": \"\"|\"settle_url\": \"http://127.0.0.1:$port/settle\"|" \
    -e 's|// "his_code_page": "GBK",|"his_code_page": "UTF-8", // set by the site|' "$site"
  mkdir -p "$up/etc/varno/manifest.d"
  echo '{"timeout": "60"}' >"$up/etc/varno/manifest.d/50-site.json"
  grep -v '"version"' "$site" >"$work/$name-site.expected"

  if ! root_dpkg "$up" -i "${deb[@]}" >"$work/$name-upgrade.log" 2>&1; then
    fail "the upgrade from $old_version failed"
    cat "$work/$name-upgrade.log" >&2
  fi
  grep -iE "conffile|configuration file" "$work/$name-upgrade.log" &&
    fail "the upgrade from $old_version asked about a configuration file"
  [[ $(dpkg --root="$up" -l | grep -c '^ii') == 4 ]] ||
    fail "after the upgrade from $old_version not all four packages are installed"
  grep -q '"version"' "$site" && fail "a \"version\" stays in the site's file"
  # What the site wrote stays, line for line (the sample's two lines about
  # the version of 1.0.0 aside).
  grep -v -e '^ *// The version of this installation' -e '^ *// login when it requires' \
    "$work/$name-site.expected" | diff -u - "$site" || fail "the site's edits changed"
  [[ -f $up/etc/varno/manifest.d/50-site.json ]] || fail "the site's drop-in is gone"
  ls "$up/etc/varno" | grep -F .dpkg- && fail "dpkg left copies in /etc/varno"
  for reader in libfzyktclient.so libfjinterFace.so libDesAlgo.so; do
    ln -sf "../varno-sim/$reader" "$up/$private/$reader"
  done
  session "$name-login" "$up/usr/bin/varnoctl" authorization demo_hospital demo123
  session "$name-doctor" "$up/usr/bin/varnoctl" doctor --json
  grep -F "\"version\":{\"known\":true,\"origin\":\"$up/$private/manifest.package.json\",\"value\":\"v${version%-*}\"}" \
    "$work/$name-doctor.out" >/dev/null ||
    fail "after the upgrade from $old_version doctor reads another version"

  step "purge after the upgrade from $old_version"
  rm -f "$up/etc/varno/manifest.d/50-site.json"
  root_dpkg "$up" --purge "$runtime" varno-tool libvarnostandard-dev \
    varno-service-sim >"$work/$name-purge.log" 2>&1 ||
    { fail "purge failed"; cat "$work/$name-purge.log" >&2; }
  if [[ -e $up/etc/varno ]]; then
    fail "purge leaves /etc/varno"
    ls -lR "$up/etc/varno" >&2
  fi
}
upgrade_from layout-1.0.0 1.0.0-1 layout-1.0.0
upgrade_from other-version "${version%-*}~older-1" layout-now

kill "$sim_pid" 2>/dev/null || true
sim_pid=

step "purge"
touch "$root/var/log/varno/varno_standard.someone.20261214.log"
dpkg --root="$root" --log=/dev/null --force-depends --force-not-root \
  --force-script-chrootless --purge "${!deb[@]}" >"$work/purge.log" 2>&1 || {
  cat "$work/purge.log" >&2
  exit 1
}
[[ -e $root/var/log/varno ]] && fail "purge leaves var/log/varno behind"

step "done, $failures failure(s)"
[[ $failures -eq 0 ]]
