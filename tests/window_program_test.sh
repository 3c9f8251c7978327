#!/usr/bin/env bash
# Starts the real window program: without a display it must fail cleanly with
# exit code 1; under a virtual X display it must show its window (a picture of
# it is saved) and end with exit code 0 when the window is closed.
#   window_program_test.sh MAILFOLIO X11_WINDOW_TOOL SCREENSHOT.png
set -u
program=$1 tool=$2 shot=$3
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
exit $failed
