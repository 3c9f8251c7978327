#!/usr/bin/env bash
# Starts the real window program: without a display it must fail cleanly with
# exit code 1; under a virtual X display it must show its window (a picture of
# it is saved) and end with exit code 0 when the window is closed; and driven
# as a person does (xdotool: the file dialog, the type, the archive check box,
# Convert and its boxes), it must write the readable archive beside the file,
# byte for byte as the converter writes it.
#   window_program_test.sh MAILFOLIO X11_WINDOW_TOOL SCREENSHOT.png MAILFOLIO_CONVERT SAMPLE.msb
set -u
program=$1 tool=$2 shot=$3 convert=$4 sample=$5
title="Convert mails from The Bat! to html"
failed=0

err=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" 2>&1 </dev/null)
rc=$?
if [ "$rc" -eq 1 ] && grep -q "^Application Error" <<<"$err"; then
  echo "ok: without a display: exit 1 and an Application Error message"
else
  echo "FAILED: without a display: exit $rc, output: $err"
  failed=1
fi

if ! command -v xvfb-run >/dev/null; then
  echo "FAILED: xvfb-run is missing (Debian package xvfb)"
  exit 1
fi
rm -f "$shot"
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  "$1" </dev/null & pid=$!
  "$2" shot "$4" "$3" || { kill $pid; exit 10; }
  "$2" close "$4" || { kill $pid; exit 11; }
  wait $pid' _ "$program" "$tool" "$shot" "$title"
rc=$?
if [ "$rc" -eq 0 ] && [ -s "$shot" ]; then
  echo "ok: under Xvfb: window shown ($shot), closed, exit 0"
else
  echo "FAILED: under Xvfb: exit $rc"
  failed=1
fi
# Under the sanitizers the drive's timing does not hold (a click or a box
# missed now and then, and Qt's X platform keeps allocations past the end
# that the leak checker cannot place); the offscreen window tests drive the
# archive box there.
if [ "${MAILFOLIO_SANITIZED:-0}" = 1 ]; then
  echo "skipped under the sanitizers: the drive through the file dialog and the archive box"
  exit $failed
fi
if ! command -v xdotool >/dev/null; then
  echo "FAILED: xdotool is missing (Debian package xdotool)"
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$sample" "$scratch/mail.msb"
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  program=$1 tool=$2 title=$3 file=$4 failshot=$5
  "$program" </dev/null & pid=$!
  window() {  # the id of a window titled $1 other than $2, once it is there;
    # with $3, only a shown one (a program keeps hidden windows of its name);
    # waits $4 tenths of a second at most (default 300)
    for _ in $(seq "${4:-300}"); do
      for id in $(xdotool search ${3:+--onlyvisible} --name "^$1\$" 2>/dev/null); do
        [ "$id" != "${2:-}" ] && { echo "$id"; return 0; }
      done
      sleep 0.1
    done
    return 1
  }
  gone() {  # waits for the window $1 to be unmapped
    for _ in $(seq 300); do
      xdotool search --onlyvisible --name "." 2>/dev/null | grep -qx "$1" || return 0
      sleep 0.1
    done
    return 1
  }
  answer() {  # presses key $2 in the window $1
    # Without a window manager focus may never be granted: wait for it a while.
    timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null
    xdotool key "$2"
    gone "$1"
  }
  focused() {  # gives window $1 the keyboard focus and waits until it has it
    # (without a window manager a key typed before then goes astray)
    for _ in $(seq 50); do
      xdotool windowfocus "$1" 2>/dev/null
      [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
      sleep 0.1
    done
    echo "note: window $1 never took the focus"
  }
  fail() {  # ends the program and this drive with code $1, saying what was shown
    echo "the drive failed with $1; the windows shown then:"
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      echo "  $id: $(xdotool getwindowname "$id" 2>/dev/null)"
    done
    "$tool" shot "$title" "$failshot" >/dev/null 2>&1 && echo "  picture of the window: $failshot"
    kill "$pid" 2>/dev/null
    exit "$1"
  }
  main=$(window "$title") || fail 20
  choose() {  # the file, typed into the dialog of the edit'"'"'s browse button
    xdotool mousemove --window "$main" 343 18 click 1
    dialog=$(window "Select msg file") || fail 21
    focused "$dialog"
    xdotool type --delay 10 "$file"
    answer "$dialog" Return || fail 22
    focused "$main"
  }
  choose
  xdotool mousemove --window "$main" 20 62 click 1      # "The Bat ! file ( msg )"
  xdotool mousemove --window "$main" 210 64 click 1     # "Readable archive"
  # Convert; a click that a window still busy with the dialog it closed did
  # not take is given again, as a person would (no box came: nothing started).
  # A box of the program instead says the file was not found: a key typed
  # went astray. Its picture is kept, and the file chosen again, once.
  box= error=
  for attempt in 1 2; do
    for _ in 1 2 3 4 5 6; do
      xdotool mousemove --window "$main" 317 124 click 1
      box=$(window Confirmation "" "" 50) && break 2
      error=$(window mailfolio "" shown 1) && break
    done
    [ -n "$error" ] && [ "$attempt" = 1 ] || break
    "$tool" shot mailfolio "${failshot%.png}-box.png" >/dev/null 2>&1
    echo "note: Convert showed a box of its own, not the confirmation (${failshot%.png}-box.png); choosing the file again"
    answer "$error" Return || fail 31
    error=
    choose
  done
  [ -n "$box" ] || fail 23
  answer "$box" Return || fail 24                       # OK
  told=$(window mailfolio) || fail 25                   # the information box
  answer "$told" Return || fail 26
  asked=$(window mailfolio "$told" shown) || fail 27    # the question
  answer "$asked" Escape || fail 28                     # No: no browser
  "$tool" close "$title" || fail 29
  # A box left open would keep it running: it must end within ten seconds.
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail 30
  wait $pid' _ "$program" "$tool" "$title" "$scratch/mail.msb" "${shot%.png}-failed.png"
rc=$?
"$convert" --archive -q --output-dir "$scratch/by-converter" "$scratch/mail.msb"
if [ "$rc" -eq 0 ] && [ -f "$scratch/mail archive/index.htm" ] &&
  diff -r "$scratch/mail archive" "$scratch/by-converter" >/dev/null; then
  echo "ok: under Xvfb, checked: the archive beside the file, as the converter makes it, exit 0"
else
  echo "FAILED: under Xvfb, checked: exit $rc"
  ls -R "$scratch"
  failed=1
fi
exit $failed
