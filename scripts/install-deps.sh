#!/usr/bin/env bash
# Installs the Debian packages the build and the test suites need.
# Cheap when everything is present: dpkg is asked first, apt only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest
  libsqlite3-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  libbrotli-dev libpng-dev libcld2-dev libsodium-dev libsecret-1-dev libcpp-httplib-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libxtst-dev libxfixes-dev libx11-dev libx11-xcb-dev libxi-dev
  nodejs npm
  xvfb xauth xdotool xclip x11-utils dbus dbus-x11 gnome-keyring libsecret-tools
  webkit2gtk-driver libglib2.0-bin sqlite3 fonts-wqy-microhei imagemagick
  # Speech output: GStreamer's ALSA and PulseAudio sinks (WebKit plays into nothing without them),
  # libpulse to ask whether a sound server answers, and the sound server the speech suite
  # starts for itself
  gstreamer1.0-alsa
  gstreamer1.0-pulseaudio
  libpulse-dev
  pulseaudio
  # setxkbmap, for the end-to-end suite that types under a German layout
  x11-xkb-utils
  # lld, the faster linker the build uses where it is installed (cmake/Linker.cmake)
  lld
  # desktop-file-validate, which the install test holds the desktop entry to
  desktop-file-utils
  # signs the update packages that the updater tests and the end-to-end update test serve
  minisign
  # the window managers the road suite can run under (ZARVI_E2E_WINDOW_MANAGER=openbox or xfwm4)
  openbox xfwm4
  # groff, which turns the manual pages of the detection benchmark's text set into text
  groff-base
  # The fuzz harnesses (fuzz/): clang with libFuzzer and the sanitizer runtimes,
  # and the libc++ whose <expected> this clang can compile.
  clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev
  # the Windows platform layer: cross compilers, and wine to run its tests
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64
)

missing=()
for p in "${packages[@]}"; do
  # nodejs/npm may come from elsewhere on a developer machine; a working binary is enough.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
