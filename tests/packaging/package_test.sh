#!/usr/bin/env bash
# The Debian packages as a site gets them: cpack writes them from the build,
# their file lists and Depends are checked, lintian finds no error, and all
# of them are installed into a fresh root with dpkg. From that root the C
# example is built twice (pkg-config, CMake find_package) and each build runs
# one HIS session against the installed simulator, configured through the
# installed manifest.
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
  etc/varno/manifest.json \
  "$private/manifest.json -> ../../../../etc/varno/manifest.json" \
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
manifest.json -> ../../../../etc/varno/manifest.json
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
dpkg-deb --ctrl-tarfile "${deb[$runtime]}" | tar -xO ./conffiles |
  grep -x /etc/varno/manifest.json >/dev/null || fail "$runtime: manifest.json is no conffile"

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

step "lintian"
lintian --tag-display-limit 0 "${deb[@]}" >"$work/lintian.out" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.out" || true
grep '^E: ' "$work/lintian.out" && fail "lintian reports errors"

step "sample settings match the settings the code reads"
# Every key the settings class reads stands in the sample (a commented-out
# line shows its default), and the sample names no key the code ignores.
grep -ohE '(GetString|PositiveSetting)\("[a-z0-9_]+"' \
  "$source/common/config/ManagerConfig.cc" | sed 's/.*("\(.*\)"/\1/' | sort -u \
  >"$work/keys.code"
sed -nE 's|^ *(// *)?"([a-z0-9_]+)": "[^"]*",?$|\2|p' "$extracted/etc/varno/manifest.json" |
  sort -u >"$work/keys.sample"
diff -u "$work/keys.code" "$work/keys.sample" ||
  fail "settings read by the code (-) and in the sample manifest (+) differ"

step "dpkg --root"
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The host's libraries are not in this root, hence --force-depends.
dpkg --root="$root" --log=/dev/null --force-depends --force-not-root \
  --force-script-chrootless -i "${deb[@]}" >"$work/dpkg.log" 2>&1 || {
  cat "$work/dpkg.log" >&2
  exit 1
}
[[ $(dpkg --root="$root" -l | grep -c '^ii') == 4 ]] || fail "dpkg does not list four installed packages"
# The shared log folder, made by the run-time package inside the root only.
[[ $(stat -c '%a %U %G' "$root/var/log/varno" 2>&1) == "3777 root adm" ]] ||
  fail "var/log/varno: $(stat -c '%a %U %G' "$root/var/log/varno" 2>&1)"

step "installed simulator"
"$root/usr/bin/varno-service-sim" --port 0 \
  --scenario "$root/usr/share/varno-service-sim/scenarios/demo.json" \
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
  "version": "v1.0.0",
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
