#!/usr/bin/env bash
# Cross-builds the archive's libraries (GLib, GMime, uchardet, libxml2 and what
# they need) as static x86_64 MinGW libraries from Debian's own source packages,
# into a prefix in a cache outside the clone, and prints the prefix.
#   windows-libraries.sh          build, or take the cached prefix
# The cache is keyed by this script, the source versions and the compiler, so
# a second run takes seconds. The prefix holds absolute paths in its .pc files
# and is used where it was built.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
sources=(zlib gettext libffi pcre2 glib2.0 uchardet libxml2 gmime)
cache=${MAILFOLIO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/mailfolio}/windows-libraries

say() { echo "windows-libraries: $*" >&2; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Source packages come from the archive the binary packages come from.
if ! apt-cache showsrc gmime 2>/dev/null | grep -q '^Version:'; then
  say "adding deb-src entries for the archive in /etc/apt/sources.list.d/debian.sources"
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    $sudo tee /etc/apt/sources.list.d/mailfolio-deb-src.sources >/dev/null
  $sudo apt-get update -qq
fi

# The newest version of a source package that can be fetched: a security
# update's files are sometimes missing, and then the version before it is used.
versions=()
for s in "${sources[@]}"; do
  [ "$s" = zlib ] && { versions+=("zlib=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"); continue; }
  versions+=("$s=$(apt-cache showsrc "$s" | sed -n 's/^Version: //p' | sort -V -r | tr '\n' ' ')")
done
key=$( { cat "$here/windows-libraries.sh"; printf '%s\n' "${versions[@]}"; $cc --version | head -1; } | sha256sum | cut -c1-16)
prefix=$cache/$key
if [ -f "$prefix/built" ]; then
  say "cached in $prefix"
  sed 's/^/windows-libraries: /' "$prefix/built" >&2
  echo "$prefix"
  exit 0
fi

start=$SECONDS
rm -rf "$prefix"
mkdir -p "$prefix"/{lib/pkgconfig,include,share/licences} "$prefix/src"
src=$prefix/src
jobs=$(nproc)
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
unset PKG_CONFIG_PATH
export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
export WINEPREFIX=$src/wine WINEDEBUG=-all DISPLAY=

fetch() { # fetch NAME: unpack the newest source version that can be fetched, print its folder
  local name=$1 v
  mkdir -p "$src/$name"
  for v in $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -V -r); do
    if (cd "$src/$name" && apt-get source -qq "$name=$v" >/dev/null 2>&1); then
      echo "$name $v" >>"$src/versions"
      local folder
      folder=$(find "$src/$name" -mindepth 1 -maxdepth 1 -type d | head -1)
      cp "$folder/debian/copyright" "$prefix/share/licences/$name.txt"
      echo "$folder"
      return
    fi
    say "$name $v could not be fetched; trying the version before it"
  done
  say "no version of $name could be fetched"
  exit 1
}
configure() { # configure ARGS: autotools configure for the host, static only
  ./configure -q --host=$host --prefix="$prefix" --disable-shared --enable-static CC=$cc CXX=$cxx "$@" >/dev/null
}

# zlib: Debian's binary package; only its static library goes into the prefix.
cp /usr/$host/lib/libz.a "$prefix/lib/"
cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$prefix/include/"
cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
Name: zlib
Description: zlib compression library
Version: 1.2.13
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
EOF
echo "zlib $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev) (libz-mingw-w64-dev)" >"$src/versions"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/share/licences/zlib.txt"

# GLib compiles its own iconv into libglib-2.0.a; the others need only its header.
cat >"$prefix/include/iconv.h" <<'EOF'
#ifndef MAILFOLIO_ICONV_H
#define MAILFOLIO_ICONV_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef void *iconv_t;
iconv_t iconv_open(const char *tocode, const char *fromcode);
size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);
int iconv_close(iconv_t cd);
#ifdef __cplusplus
}
#endif
#endif
EOF

say "libintl"
# The patches that Debian's source applies leave configure.ac and the m4
# files newer than what autotools made of them, and make then runs aclocal,
# autoconf and the whole configure once more: the made files are dated after
# their sources, in the order in which they are made.
(cd "$(fetch gettext)/gettext-runtime" &&
  touch aclocal.m4 && sleep 1 && touch configure && sleep 1 &&
  find . -name Makefile.in -exec touch {} + && touch config.h.in &&
  configure --disable-java --disable-csharp --disable-libasprintf --disable-c++ --disable-openmp \
    --disable-curses am_cv_func_iconv=no &&
  make -s -C intl -j"$jobs" >/dev/null && make -s -C intl install >/dev/null)

say "libffi"
(cd "$(fetch libffi)" && configure --disable-docs --disable-multi-os-directory &&
  make -s -j"$jobs" >/dev/null && make -s install >/dev/null)

say "pcre2"
(cd "$(fetch pcre2)" && configure --enable-pcre2-8 --disable-pcre2-16 --disable-pcre2-32 &&
  make -s -j"$jobs" libpcre2-8.la >/dev/null &&
  make -s install-libLTLIBRARIES install-includeHEADERS install-nodist_includeHEADERS \
    install-pkgconfigDATA >/dev/null)
rm -f "$prefix/lib/pkgconfig/libpcre2-posix.pc"

say "GLib"
cat >"$src/cross.txt" <<EOF
[binaries]
c = '$cc'
cpp = '$cxx'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
pkgconfig = 'pkg-config'
[built-in options]
c_args = ['-I$prefix/include']
c_link_args = ['-L$prefix/lib']
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
(cd "$(fetch glib2.0)" &&
  meson setup _build --cross-file "$src/cross.txt" --prefix="$prefix" --libdir=lib \
    --default-library=static --wrap-mode=nodownload --buildtype=release \
    -Dtests=false -Dinstalled_tests=false -Dgtk_doc=false -Dman=false -Dnls=disabled \
    -Dxattr=false >/dev/null &&
  # Its libraries alone: its tools and fuzzers are not needed here.
  ninja -C _build glib/libglib-2.0.a gobject/libgobject-2.0.a gthread/libgthread-2.0.a \
    gmodule/libgmodule-2.0.a gio/libgio-2.0.a >/dev/null &&
  meson install -C _build --no-rebuild --tags devel >/dev/null) ||
  { tail -20 "$src"/glib2.0/*/_build/meson-logs/meson-log.txt >&2; exit 1; }

say "uchardet"
(cd "$(fetch uchardet)" &&
  cmake -S . -B _build -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC=ON -DBUILD_BINARY=OFF >/dev/null &&
  cmake --build _build -j"$jobs" >/dev/null && cmake --install _build >/dev/null)

glib_libs=$(pkg-config --static --libs glib-2.0)
say "libxml2"
(cd "$(fetch libxml2)" && autoreconf -fi >/dev/null 2>&1 &&
  configure --without-python --without-lzma --without-zlib --without-icu --without-http \
    --without-ftp --with-iconv LIBS="$glib_libs" &&
  make -s -j"$jobs" libxml2.la >/dev/null &&
  make -s install-libLTLIBRARIES install-pkgconfigDATA >/dev/null &&
  make -s -C include install >/dev/null)

say "GMime"
(cd "$(fetch gmime)" && NOCONFIGURE=1 ./autogen.sh >/dev/null 2>&1 &&
  # Its configure must run this program on the target to learn iconv's names.
  $cc -o iconv-detect.exe iconv-detect.c $(pkg-config --static --cflags glib-2.0) $glib_libs &&
  wine iconv-detect.exe >/dev/null 2>&1 && test -f iconv-detect.h &&
  configure --disable-crypto --without-libidn --disable-introspection --disable-vala \
    --disable-gtk-doc ac_cv_func_iconv_open=yes ac_cv_have_iconv_detect_h=yes \
    LIBS="$(pkg-config --static --libs gobject-2.0)" &&
  make -s -C util -j"$jobs" >/dev/null && make -s -C gmime -j"$jobs" >/dev/null &&
  make -s -C gmime install >/dev/null && make -s install-pkgconfigDATA >/dev/null)

wineserver -k 2>/dev/null || true
mv "$src/versions" "$prefix/built.tmp"
rm -rf "$src" "$prefix"/bin "$prefix"/share/{doc,gtk-doc,man,info,locale,gettext,aclocal} \
  "$prefix"/libexec
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$prefix/share/licences/mingw-w64.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$prefix/share/licences/gcc-mingw-w64.txt"
# Where each library's source is, for the ZIP beside their licences.
{
  echo "The libraries linked into mailfolio.exe and mailfolio-convert.exe, each built"
  echo "unchanged from Debian's source package (https://sources.debian.org/), whose"
  echo "copyright file, with the licence, is beside this one:"
  echo
  sed 's/^/  /' "$prefix/built.tmp"
  echo
  echo "Each is fetched with apt-get source NAME=VERSION (zlib: Debian's binary package"
  echo "libz-mingw-w64-dev). The MinGW-w64 run time and GCC's libraries come from"
  echo "Debian's mingw-w64 and gcc-mingw-w64 packages."
} >"$prefix/share/licences/SOURCES.txt"
mv "$prefix/built.tmp" "$prefix/built"
# Builds of an earlier script or other sources are not needed again.
find "$cache" -mindepth 1 -maxdepth 1 -type d ! -path "$prefix" -exec rm -rf {} +
say "built in $((SECONDS - start)) s into $prefix:"
sed 's/^/windows-libraries:   /' "$prefix/built" >&2
echo "$prefix"
