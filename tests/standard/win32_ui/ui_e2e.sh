#!/usr/bin/env bash
# The Win32 dialogs of varnostandard-ui.dll and qem-certificate-ui.dll as an
# operator meets them: a Windows HIS (varno-win-his-host.exe) runs under
# wine64 on an X display of its own, against varno-service-sim.exe, and
# xdotool types into the windows it finds by their Chinese titles (the
# certificate code dialog has none). What the HIS printed and what the
# simulator received are checked; a PNG of every dialog goes to SHOT_DIR.
#
#   ui_e2e.sh BIN_DIR FIXTURE_DIR WORK_DIR SHOT_DIR
#
# WORK_DIR keeps the wine prefix between runs; its first run creates it
# (half a minute) and maps the dialog fonts: "宋体" (and its other names)
# to the installed CJK font (fonts-arphic-uming), "Arial" to
# Liberation Sans (fonts-liberation2); wine's own faces, "Marlett" of the
# title bars' buttons among them, come with fonts-wine and are named to wine
# in the prefix (below). scripts/win-deps installs them.
set -uo pipefail
bin=$1 fixtures=$2 work=$3 shots=$4
mkdir -p "$work" "$shots"

export WINEPREFIX=$work/wineprefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
# Chinese Windows: code page 936 for the HIS, the Chinese UI defaults of wine.
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
window_wait=30

failures=0
passes=0
xvfb_pid= sim_pid= host_pid=

cleanup() {
  [ -z "$host_pid" ] || kill "$host_pid" 2>/dev/null
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null
  "$wineserver" -k </dev/null >/dev/null 2>&1
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    passes=$((passes + 1))
  else
    fail "$1: expected [$2], got [$3]"
  fi
}

# --- the display -----------------------------------------------------------
for n in $(seq 90 140); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -S "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -S "/tmp/.X11-unix/X$n" ]; then
    export DISPLAY=":$n"
    break
  fi
  xvfb_pid=
done
[ -n "${DISPLAY:-}" ] || { echo "no X display could be started" >&2; exit 1; }
unset WAYLAND_DISPLAY

# --- wine --------------------------------------------------------------------
# The server starts here with its output closed: a server started by a
# program below would hold ctest's pipe for as long as it runs.
"$wineserver" -p30 </dev/null >/dev/null 2>&1
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i </dev/null >"$work/wineboot.log" 2>&1
  "$wineserver" -w
  "$wineserver" -p30 </dev/null >/dev/null 2>&1
fi
# regedit reads a version 5 file in UTF-16, so the Chinese face name passes
# unchanged. No window manager runs here: wine draws the title bars itself
# (unmanaged windows), so that the screenshots show them.
# Debian's wine reads the faces of fonts-wine from nowhere by itself: its
# prefix set-up leaves C:\windows\Fonts empty and its font loader does not
# look into /usr/share/wine/fonts, so the title bars' buttons came out as the
# letters of their "Marlett" symbols. The font path names that folder.
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts]\r\n'
  printf '"Path"="Z:\\\\usr\\\\share\\\\wine\\\\fonts"\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
  for face in 宋体 SimSun NSimSun; do
    printf '"%s"="AR PL UMing CN"\r\n' "$face"
  done
  printf '"Arial"="Liberation Sans"\r\n'
} | iconv -f UTF-8 -t UTF-16 >"$work/fonts.reg"
"$wine" regedit /S "Z:$(tr / '\\' <<<"$work/fonts.reg")" </dev/null >/dev/null 2>&1

# --- the simulator -----------------------------------------------------------
"$wine" "$bin/varno-service-sim.exe" --port 0 \
  --scenario "$fixtures/standard/dialogs/scenario.json" \
  </dev/null >"$work/sim.out" 2>&1 &
sim_pid=$!
port=
for _ in $(seq 1 300); do
  port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' \
    "$work/sim.out" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { echo "the simulator did not start:" >&2; cat "$work/sim.out" >&2; exit 1; }
sim_url=http://127.0.0.1:$port

journal() {  # journal FUNID: the requests of that function, as JSON lines
  curl -sf "$sim_url/_sim/journal" | jq -c --arg f "$1" '.[] | select(.funid == $f)'
}

# --- the operator ------------------------------------------------------------
xdo() { LC_ALL=C.UTF-8 xdotool "$@"; }

# visible TITLE: the visible windows whose title holds TITLE; "" stands for
# the HIS's windows without a title (the screen's root has none either).
visible() {
  if [ -n "$1" ]; then
    xdo search --onlyvisible --name "$1" 2>/dev/null
    return
  fi
  local id
  for id in $(xdo search --onlyvisible --class '^varno-win-his-host\.exe$' \
      2>/dev/null); do
    [ -n "$(xdo getwindowname "$id" 2>/dev/null)" ] || echo "$id"
  done
}
# window TITLE: the id of the visible window whose title holds TITLE.
window() {
  local id
  for _ in $(seq 1 $((window_wait * 10))); do
    id=$(visible "$1" | head -n 1)
    if [ -n "$id" ]; then
      # Drawn before the operator looks at it.
      sleep 0.5
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  fail "no window \"$1\""
  return 1
}
gone() {
  for _ in $(seq 1 $((window_wait * 10))); do
    [ -z "$(visible "$1")" ] && return 0
    sleep 0.1
  done
  fail "the window \"$1\" stayed"
  return 1
}
focus() { xdo windowraise "$1" && xdo windowfocus --sync "$1"; }
# Text beyond ASCII is typed a character at a time, with a pause after each:
# xdotool remaps a spare key for each such character, and wine must read
# each new mapping before the key comes, or the character is lost.
type_text() {
  focus "$1" || return 1
  if ! LC_ALL=C grep -q '[^ -~]' <<<"$2"; then
    xdo type --clearmodifiers --delay 40 -- "$2"
    return
  fi
  local text=$2 i
  for ((i = 0; i < ${#text}; i++)); do
    xdo type --clearmodifiers --delay 150 -- "${text:i:1}" || return 1
    sleep 0.3
  done
}
keys() { focus "$1" && xdo key --clearmodifiers --delay 80 "${@:2}"; }
shot() { import -window "$2" "$shots/win32_$1.png" 2>/dev/null || fail "screenshot $1"; }
# The message box titled "医保提示" with TEXT, photographed and answered with
# Enter.
answer_message() {
  local id
  id=$(window "$2") || return 1
  shot "$1" "$id"
  keys "$id" Return
  gone "$2"
}

# A session of the HIS in a folder of its own: the DLLs, the host and a
# manifest naming the simulator. The HIS speaks the system code page, 936.
session=$work/session
rm -rf "$session"
mkdir -p "$session"
cp "$bin/varnostandard.dll" "$bin/varnostandard-ui.dll" \
  "$bin/qem-certificate.dll" "$bin/qem-certificate-ui.dll" \
  "$bin/varno-win-his-host.exe" "$session/"
# manifest [SETTING...]: "name": "value" lines added to the manifest.
manifest() {
  {
    printf '{\n  "main_url": "%s/",\n  "settle_url": "%s/settle",\n' \
      "$sim_url" "$sim_url"
    printf '  "version": "v1.0.0",\n  "timeout": "30",\n'
    for setting in "$@"; do printf '  %s,\n' "$setting"; done
    printf '  "field_key": "dlgkey88"\n}\n'
  } >"$session/manifest.json"
}
manifest

# Each run from the scenario as written (a changed password forgotten), with
# an empty journal and no bulletin read.
start_his() {
  rm -f "$session/manifest.json.user"
  curl -sf -X POST --data-binary "@$fixtures/standard/dialogs/scenario.json" \
    "$sim_url/_sim/scenario" >/dev/null || fail "the scenario was not taken"
  curl -sf -X DELETE "$sim_url/_sim/journal" >/dev/null
  (cd "$session" && exec "$wine" ./varno-win-his-host.exe "$@") \
    </dev/null >"$session/his.out" 2>"$session/his.err" &
  host_pid=$!
}
finish_his() {
  for _ in $(seq 1 600); do
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$host_pid" 2>/dev/null; then
    fail "the HIS did not end"
    kill "$host_pid"
  fi
  wait "$host_pid"
  host_pid=
  tr -d '\r' <"$session/his.out"
}
# line PATTERN TEXT: the first line of TEXT that starts with PATTERN.
line() { grep -m1 "^$1" <<<"$2"; }

# --- the card-number confirmation ----------------------------------------------
echo "== card-number confirmation"
cat >"$session/card.json" <<'JSON'
{"funid":"F09.09.09.09","usr":"op01","pwd":"op01pw","data":{"aaz500":"C001","bke284":"01"}}
JSON
start_his login counter pw op01 op01pw business card.json
if confirm=$(window "请输入卡号进行校验"); then
  check "the confirmation's title" "请输入卡号进行校验:" "$(xdo getwindowname "$confirm")"
  type_text "$confirm" c001
  shot card_confirmation "$confirm"
  keys "$confirm" Return
  # Another letter case is another number.
  answer_message message_box_card_mismatch "医保提示"
  # The system's edit field selects with the keyboard, not with ctrl+a.
  keys "$confirm" Home shift+End
  type_text "$confirm" C001
  shot card_confirmation_typed "$confirm"
  keys "$confirm" Return
  gone "请输入卡号进行校验"
fi
output=$(finish_his)
curl -sf "$sim_url/_sim/journal" >"$work/journal-card.json"
check "the HIS's calls" "login rc=0 text=" "$(line login "$output")"
check "the business call" "business rc=0" \
  "$(line business "$output" | cut -c1-13)"
# Modal to the HIS's main window, and its message box to the dialog.
check "the confirmation's owner" "window 请输入卡号进行校验: owner=main main=disabled" \
  "$(line "window 请输入卡号" "$output")"
check "the mismatch message" \
  "window 医保提示 owner=other main=disabled text=输入的卡号与入参的卡号不一致，入参的卡号为:[C001" \
  "$(line "window 医保提示" "$output")"
check "the card check sent" '"02"' \
  "$(journal F09.09.09.09 | jq -c '.request.data.bkc616' | head -n 1)"

# --- the bulletin and the forced password change -------------------------------
echo "== bulletin, then the password change the service demands"
start_his login counter pw 张三 zs01pw
if board=$(window "信息公告"); then
  shot bulletin "$board"
  # "不再提示" is the default button.
  keys "$board" Return
  gone "信息公告"
fi
if change=$(window "用户密码修改"); then
  shot password_change "$change"
  type_text "$change" zs01pw
  keys "$change" Tab
  type_text "$change" 新密码9
  keys "$change" Tab
  type_text "$change" 新密码9
  shot password_change_filled "$change"
  keys "$change" Return
  answer_message password_changed "医保提示"
  gone "用户密码修改"
fi
output=$(finish_his)
curl -sf "$sim_url/_sim/journal" >"$work/journal-password-change.json"
check "the login with the change" "login rc=0 text=" "$(line login "$output")"
check "the bulletin's owner" "window 信息公告 owner=main main=disabled" \
  "$(line "window 信息公告" "$output")"
check "the password change's owner" "window 用户密码修改 owner=main main=disabled" \
  "$(line "window 用户密码修改" "$output")"
check "the change's message" \
  "window 医保提示 owner=other main=disabled text=恭喜，密码修改成功!" \
  "$(line "window 医保提示" "$output")"
check "the user of the change" '"张三"' \
  "$(journal F12.02.01.01 | jq -c '.deciphered.usr')"
check "password changes sent" 1 "$(journal F12.02.01.01 | wc -l)"
check "the old password sent" "\"$(printf %s zs01pw | md5sum | cut -c1-32)\"" \
  "$(journal F12.02.01.01 | jq -c '.request.data.oldpwd')"
# Digests of the workstation's code page, 936 here.
check "the new password sent" \
  "\"$(printf %s 新密码9 | iconv -f UTF-8 -t GBK | md5sum | cut -c1-32)\"" \
  "$(journal F12.02.01.01 | jq -c '.request.data.newpwd')"
check "the bulletin kept as read" 1 \
  "$(grep -c NOTE-9 "$session/manifest.json.user" 2>/dev/null || echo 0)"

# --- both closed ----------------------------------------------------------------
echo "== bulletin closed by its close box, password change cancelled"
start_his login counter pw 张三 zs01pw
if board=$(window "信息公告"); then
  keys "$board" alt+F4
  gone "信息公告"
fi
if change=$(window "用户密码修改"); then
  keys "$change" Escape
  gone "用户密码修改"
fi
output=$(finish_his)
# auth_by_org_and_user gives its error text in UTF-8.
check "the login without the change" \
  "login rc=-1 text=用户取消了修改密码，登录未完成，请重新登录并修改密码!" \
  "$(line login "$output")"
check "password changes sent" 0 "$(journal F12.02.01.01 | wc -l)"
check "the bulletin left to come again" 0 \
  "$(grep -c NOTE-9 "$session/manifest.json.user" 2>/dev/null || echo 0)"

# --- the login dialog --------------------------------------------------------------
# The operator at the login window: waits for the first verify code, fills
# the user name and password, copies the code from its read-only field with
# the keyboard (Tab selects a field's text), types it in capitals and presses
# Enter in the verify-code field.
log_in() {  # log_in WINDOW USER PASSWORD SHOT
  sleep 1.5
  type_text "$1" "$2"
  keys "$1" Tab
  type_text "$1" "$3"
  keys "$1" Tab Tab ctrl+c
  local code
  code=$(xclip -o -selection clipboard 2>/dev/null)
  [[ "$code" =~ ^[a-z]{2}[A-Z][0-9]{2}$ ]] || fail "the verify code [$code]"
  keys "$1" shift+Tab
  # In other letter case: the comparison ignores it.
  type_text "$1" "${code^^}"
  shot "$4" "$1"
  keys "$1" Return
}

echo "== login in the test environment"
manifest '"env": "test"'
start_his authorization counter pw
# The test environment says so once, over the dialog.
answer_message test_environment_notice "医保提示"
if login=$(window "获取授权"); then
  check "the test environment's title" "获取授权(测试版)" "$(xdo getwindowname "$login")"
  keys "$login" Escape  # stays open
  log_in "$login" op01 op01pw login_test_environment
  gone "获取授权"
fi
output=$(finish_his)
check "the login" "authorization rc=0 text=" "$(line authorization "$output")"
check "the notice" \
  "window 医保提示 owner=other main=disabled text=您当前使用的是测试版的环境" \
  "$(line "window 医保提示" "$output")"
check "the login window's owner" "window 获取授权(测试版) owner=main main=disabled" \
  "$(line "window 获取授权" "$output")"
# The test environment's function identifiers begin with "T".
check "operator logins of the test environment" 1 "$(journal T04.10.04.01 | wc -l)"
check "the login kind" '"10000000"' \
  "$(journal T04.10.04.01 | jq -c '.request.data.bka540')"
check "the operator" '"op01"' "$(journal T04.10.04.01 | jq -c '.deciphered.usr')"
check "the password digest" "\"$(printf %s op01pw | md5sum | cut -c1-32)\"" \
  "$(journal T04.10.04.01 | jq -c '.request.data.pwd')"
manifest

echo "== login refused by the dialog, then closed"
start_his authorization counter pw
if login=$(window "授权码获取"); then
  sleep 1.5
  type_text "$login" op01
  keys "$login" Return  # only the verify-code field logs in
  keys "$login" Tab Tab
  type_text "$login" 00000
  keys "$login" Return
  answer_message message_box_fields_required "医保提示"
  keys "$login" shift+Tab
  type_text "$login" op01pw
  keys "$login" Tab
  keys "$login" Return
  answer_message message_box_wrong_code "医保提示"
  keys "$login" alt+F4
  gone "授权码获取"
fi
output=$(finish_his)
check "the login given up" "authorization rc=-1 text=" "$(line authorization "$output")"
check "the empty password's message" \
  "window 医保提示 owner=other main=disabled text=用户名和密码必须填写!" \
  "$(grep -m1 '^window 医保提示' <<<"$output")"
check "the wrong code's message" \
  "window 医保提示 owner=other main=disabled text=请输入正确验证码!" \
  "$(grep '^window 医保提示' <<<"$output" | sed -n 2p)"
check "operator logins sent" 0 "$(journal F04.10.04.01 | wc -l)"

# --- the certificate code ----------------------------------------------------------
# The HIS asks qem-certificate.dll for a certificate without giving its code,
# and the library asks the operator in its dialog, the one window without a
# title.
certificate_code=6501E7A3C0DE0000000000000000000042
printf '{"data":{"orgId":"H0001","businessType":"110"}}' \
  >"$session/certificate.json"

echo "== certificate code typed by a scanner"
start_his certificate certificate.json
if dialog=$(window ""); then
  shot certificate_code_empty "$dialog"
  # A scanner that acts as a keyboard: the code at its pace, Enter right
  # after it.
  focus "$dialog" &&
    xdo type --clearmodifiers --delay 12 -- "$certificate_code" &&
    xdo key --clearmodifiers Return
  gone ""
fi
output=$(finish_his)
# The result is in the HIS's code page, 936.
output=$(iconv -f GBK -t UTF-8 <<<"$output")
result=$(line "certificate rc=0 text=" "$output" | cut -d= -f3-)
check "the decoded certificate's flag" '"1"' "$(jq -c .flag <<<"$result")"
check "the certificate's code" "\"$certificate_code\"" \
  "$(jq -c .data.idcode <<<"$result")"
check "the holder's identity number" '"350102199001011234"' \
  "$(jq -c .data.aac002 <<<"$result")"
check "the holder's name" '"王五"' "$(jq -c .data.aac003 <<<"$result")"
check "the code dialog's owner" "window  owner=main main=disabled" \
  "$(line "window  " "$output")"
check "certificates sent" 1 "$(journal N03.00.01.12 | wc -l)"
check "the code sent" "\"$certificate_code\"" \
  "$(journal N03.00.01.12 | jq -c .request.data.idcode)"
check "the organisation sent" '"H0001"' \
  "$(journal N03.00.01.12 | jq -c .request.data.term_info.orgId)"

echo "== certificate code typed, then Escape"
start_his certificate certificate.json
if dialog=$(window ""); then
  type_text "$dialog" "$certificate_code"
  shot certificate_code "$dialog"
  keys "$dialog" Escape
  gone ""
fi
output=$(finish_his)
# Given up: the error reply with an empty cause.
check "the cancelled certificate" \
  'certificate rc=-1 text={"cause":"","data":{},"flag":"0"}' \
  "$(line certificate "$output")"
check "certificates sent" 0 "$(journal N03.00.01.12 | wc -l)"

echo "win32 dialogs: $passes passed, $failures failed"
[ "$failures" = 0 ]
