# How scripts/windows-deps builds each library the 64-bit Windows program
# links. Sourced by it, with $prefix (where everything is installed), $work
# (sources and build folders), $toolchain (a CMake toolchain file for the
# posix mingw-w64) and $jobs set. A change here changes the prefix's hash,
# so it is built afresh.

# Debian source packages, each taken at the version of the Linux -dev package
# the Linux build uses (source package, Linux package).
deps_sources=(
  "zlib zlib1g-dev"
  "expat libexpat1-dev"
  "libzip libzip-dev"
  "libxlsxwriter libxlsxwriter-dev"
  "qt6-base qt6-base-dev"
)

# Every CMake project is configured the same way: release, shared, into the prefix.
deps_configure() { # SOURCE-DIR BUILD-DIR [CMAKE-ARGUMENTS...]
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
    -DRUVELO_WINDOWS_DEPS="$prefix" "$@"
}
deps_install() { # BUILD-DIR
  cmake --build "$1" --parallel "$jobs"
  cmake --install "$1" --strip
}
deps_cmake() { # SOURCE-DIR BUILD-DIR [CMAKE-ARGUMENTS...]
  deps_configure "$@"
  deps_install "$2"
}

deps_build_zlib() { # SOURCE-DIR
  # Debian's dfsg source drops win32/, whose version resource zlib's CMake
  # compiles into the DLL: a plain one of ours.
  mkdir -p "$1/win32"
  [ -f "$1/win32/zlib1.rc" ] || cat >"$1/win32/zlib1.rc" <<'RC'
#include <winver.h>
#include "zlib.h"
1 VERSIONINFO
FILEVERSION ZLIB_VER_MAJOR, ZLIB_VER_MINOR, ZLIB_VER_REVISION, 0
PRODUCTVERSION ZLIB_VER_MAJOR, ZLIB_VER_MINOR, ZLIB_VER_REVISION, 0
FILETYPE VFT_DLL
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904E4"
    BEGIN
      VALUE "FileDescription", "zlib data compression library\0"
      VALUE "FileVersion", ZLIB_VERSION "\0"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0409, 1252
  END
END
RC
  deps_cmake "$1" "$work/build-zlib" -DSKIP_INSTALL_FILES=OFF
  # zlib's CMake names the Windows import library libzlib; the .pc files
  # (zlib's, libxlsxwriter's) link -lz.
  cp "$prefix/lib/libzlib.dll.a" "$prefix/lib/libz.dll.a"
  rm -f "$prefix/lib/libzlibstatic.a"
}

deps_build_expat() { # SOURCE-DIR
  deps_configure "$1/expat" "$work/build-expat" -DEXPAT_SHARED_LIBS=ON -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
    -DEXPAT_BUILD_PKGCONFIG=ON
  # Debian's security fixes test "#if XML_DTD == 1", as its autotools build
  # defines it; CMake's header defines it empty.
  sed -i 's/^#define \(XML_DTD\|XML_NS\)$/#define \1 1/' "$work/build-expat/expat_config.h"
  deps_install "$work/build-expat"
}

deps_build_libzip() { # SOURCE-DIR
  # Workbooks are deflated: no bzip2 or lzma. Encrypted entries are known by
  # Windows' own cryptography (bcrypt), as by GnuTLS on Linux, so a workbook
  # holding one is refused for what it is (and the tests can write one).
  deps_cmake "$1" "$work/build-libzip" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF
}

deps_build_libxlsxwriter() { # SOURCE-DIR
  # Its own minizip, MD5 and temporary files (Debian links the system's
  # minizip and OpenSSL's MD5, which have no Windows build here).
  deps_cmake "$1" "$work/build-libxlsxwriter" -DUSE_SYSTEM_MINIZIP=OFF -DUSE_OPENSSL_MD5=OFF \
    -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
}

# Qt: qtbase with what Ruvelo uses (Core, Gui, Widgets, Network for
# QLocalSocket, Test; the windows and offscreen platform plugins, the
# windowsvista style) and nothing else. Off, all unused by Ruvelo:
#   sql, printsupport, concurrent, xml (the Qt Xml module; .xlsx is read with
#   expat), dbus, opengl, vulkan, the direct2d platform plugin, the jpeg, gif
#   and ico image plugins, TLS (openssl, schannel), SSPI authentication, the
#   network-list-manager information plugin, the TUIO touch plugin, the ODF
#   writer; and the tests and examples. Without direct2d, the DirectWrite 3
#   font database goes too: Qt 6.4 builds it into QtGui only with direct2d,
#   though the windows plugin links it whenever directwrite3 is on (the GDI
#   font database, the plugin's default, stays).
# Bundled: zlib, libpng (Qt's own images), FreeType (the offscreen platform's
# fonts on Windows), HarfBuzz, PCRE2 (QRegularExpression).
deps_build_qt6_base() { # SOURCE-DIR
  local source=$1 build=$work/build-qtbase
  patch -d "$source" -p1 --forward <"$deps_recipe_dir/qtbase-no-wintab.patch"
  rm -rf "$build"
  mkdir -p "$build"
  (cd "$build" &&
    "$source/configure" -prefix "$prefix" -release -shared -platform win32-g++ \
      -qt-host-path /usr -nomake tests -nomake examples \
      -no-icu -no-pkg-config -no-dbus -no-opengl -no-ssl -no-openssl \
      -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml \
      -no-feature-vulkan -no-feature-direct2d -no-feature-directwrite3 -no-feature-jpeg -no-feature-gif -no-feature-ico \
      -no-feature-sspi -no-feature-networklistmanager -no-feature-tuiotouch \
      -no-feature-textodfwriter \
      -qt-zlib -qt-libpng -qt-freetype -qt-harfbuzz -qt-pcre \
      -- -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
  cmake --build "$build" --parallel "$jobs"
  cmake --install "$build"
}
