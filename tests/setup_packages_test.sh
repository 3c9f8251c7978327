#!/usr/bin/env bash
# What the set-up installs: all that running needs and none of what only the
# tests need; the tests' set-up adds those.
#   setup_packages_test.sh SOURCE_FOLDER
set -u
cd "$1"
failed=0
base=$(tools/install-deps --print)
tests=$(tools/install-deps --test --print)
for p in cmake g++ qt6-base-dev libgmime-3.0-dev libuchardet-dev libxml2-dev media-types python3; do
  grep -qx "$p" <<<"$base" || { echo "FAILED: running needs $p, the set-up leaves it out"; failed=1; }
done
for p in chromium chromium-driver python3-selenium xvfb xdotool libgtest-dev; do
  grep -qx "$p" <<<"$base" && { echo "FAILED: the set-up installs $p, which only the tests need"; failed=1; }
  grep -qx "$p" <<<"$tests" || { echo "FAILED: the tests need $p, --test leaves it out"; failed=1; }
done
# The set-up installs the base and builds no test.
grep -q '^tools/install-deps$' tools/setup || { echo "FAILED: tools/setup installs more than the base"; failed=1; }
grep -q -- '-DMAILFOLIO_TESTS=OFF' tools/setup || { echo "FAILED: tools/setup builds the tests"; failed=1; }
grep -q 'tools/install-deps --test' tools/test || { echo "FAILED: tools/test installs no test package"; failed=1; }
[ "$failed" = 0 ] && echo "ok: the set-up installs what running needs, the tests' set-up the rest"
exit $failed
