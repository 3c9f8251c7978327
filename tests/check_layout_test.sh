#!/usr/bin/env bash
# tools/check-layout passes on the tree and fails on a copy of it with an
# include planted against the order, or of a file that is not there.
#   check_layout_test.sh ROOT
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check() { python3 "$root/tools/check-layout" "$1"; }

check "$root"
for folder in files convert archive cli window app ui win32; do cp -r "$root/$folder" "$work/"; done
check "$work"

# plant FILE LINE EXPECTED: the copy with LINE at the top of FILE fails, saying EXPECTED.
plant() {
  cp "$work/$1" "$work/$1.kept"
  sed -i "1i $2" "$work/$1"
  if out=$(check "$work" 2>&1); then
    echo "check-layout passed with '$2' in $1" >&2
    exit 1
  fi
  if [[ $out != *"$3"* ]]; then
    echo "check-layout said '$out', not '$3'" >&2
    exit 1
  fi
  mv "$work/$1.kept" "$work/$1"
}
plant archive/read/charset.cpp '#include "archive/page/html.h"' \
  'archive/read/ includes archive/page/html.h, of archive/page/'
plant archive/catalogue/catalogue.h '#include "archive/render/threads.h"' \
  'archive/catalogue/ includes archive/render/threads.h'
plant archive/export/mail_export.cpp '#include "archive/page/html.h"' 'archive/export/ includes'
plant files/line_file.cpp '#include "convert/text.h"' 'files/ includes convert/text.h'
plant convert/text.cpp '#include "archive/read/charset.h"' 'convert/ includes'
plant archive/names.cpp '#include "archive/archive_run.h"' 'archive/names/ includes archive/archive_run.h'
plant cli/main.cpp '#include "archive/archive_run.h"' 'cli/ includes archive/archive_run.h'
plant archive/page/html.cpp '#include "archive/page/gone.h"' 'which is no file of the tree'
echo "check-layout: passes on the tree, fails on each planted include"
