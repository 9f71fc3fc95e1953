#!/bin/sh
# Installs the Debian packages that building and testing need, when they are
# missing. Does nothing for packages already present; needs root to install.
#
#   tools/install-deps.sh --build   what `make run` needs: the native program
#   tools/install-deps.sh           what `make test` needs
#   tools/install-deps.sh --bench   that and what bench/run.sh needs
set -eu

need=""
check() {  # check <package> <file that the package provides>
  [ -e "$2" ] || need="$need $1"
}
check cmake /usr/bin/cmake
check ninja-build /usr/bin/ninja
check g++ /usr/bin/g++
check python3 /usr/bin/python3  # the package documents, made at configure time
check googletest /usr/src/googletest/CMakeLists.txt  # the native preset configures its tests
check libgtest-dev /usr/include/gtest/gtest.h  # its library built, for the native preset's tests
check zlib1g-dev /usr/include/zlib.h  # inflates workbooks; libz.a linked statically
if [ "${1:-}" != --build ]; then
  check clang /usr/bin/clang++
  check libclang-rt-14-dev /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
  check faketime /usr/bin/faketime
  check tmux /usr/bin/tmux
  check locales /usr/share/i18n/locales/ja_JP  # localedef's source for ja_JP.UTF-8
  check time /usr/bin/time
  check npm /usr/bin/npm
  check g++-mingw-w64-x86-64-posix /usr/bin/x86_64-w64-mingw32-g++-posix
  check libz-mingw-w64-dev /usr/x86_64-w64-mingw32/lib/libz.a  # zlib for the .exe, linked statically
  # The test workbooks are written by openpyxl, for Debian's own python3.
  check python3-openpyxl /usr/lib/python3/dist-packages/openpyxl/__init__.py
  # A real spreadsheet program reads the result workbooks back.
  check libreoffice-calc-nogui /usr/bin/soffice
  check wine64 /usr/lib/wine/wine64
  check wine /usr/bin/wine
  # make dist and its test: the Debian package (cpack's dependency list needs
  # dpkg-shlibdeps and file), its check, and unzip for the gate.
  check dpkg-dev /usr/bin/dpkg-shlibdeps
  check file /usr/bin/file
  check lintian /usr/bin/lintian
  check unzip /usr/bin/unzip
  # The page: emscripten builds it; Chromium, Firefox ESR and WebKitGTK (its
  # WebDriver and MiniBrowser, which needs a display: Xvfb through xvfb-run,
  # which needs xauth) run its tests, with Japanese fonts for the screenshots.
  check emscripten /usr/bin/em++
  check chromium /usr/bin/chromium
  check firefox-esr /usr/bin/firefox-esr
  check webkit2gtk-driver /usr/bin/WebKitWebDriver
  check xvfb /usr/bin/xvfb-run
  check xauth /usr/bin/xauth
  check fonts-noto-cjk /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
fi
if [ "${1:-}" = --bench ]; then
  check hyperfine /usr/bin/hyperfine
  check time /usr/bin/time
  check libbenchmark-dev /usr/include/benchmark/benchmark.h
fi

# The Japanese locale that Wine's code page 932 needs (the Windows shells'
# test), made once here rather than by the tests that run beside each other.
make_locale() {
  if [ "${1:-}" != --build ] && [ "$(id -u)" = 0 ] && [ -e /usr/share/i18n/locales/ja_JP ] &&
     ! locale -a 2>/dev/null | grep -q -i '^ja_JP\.utf-\?8$'; then
    localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 || echo "note: the ja_JP.UTF-8 locale could not be made" >&2
  fi
}

if [ -z "$need" ]; then
  make_locale "${1:-}"
  exit 0
fi
if [ "$(id -u)" != 0 ]; then
  echo "missing packages:$need (run as root, or install them)" >&2
  exit 1
fi
echo "installing:$need"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $need
make_locale "${1:-}"
