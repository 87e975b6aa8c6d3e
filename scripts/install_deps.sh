#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the fuzzers need,
# when any is missing. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake g++ binutils pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libtbb-dev libopenimageio-dev libcli11-dev nlohmann-json3-dev zlib1g-dev
  libjpeg62-turbo-dev libtiff-dev libopenexr-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  frei0r-plugins-dev ffmpeg melt
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libpng-dev libimath-dev
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  libcpp-httplib-dev libmicrohttpd-dev chromium chromium-driver python3-selenium
  python3-dev pybind11-dev python3-numpy python3-pytest python3-distributed python3-psutil
  python3-pip python3-setuptools python3-wheel
  help2man gdb
  libgegl-dev gegl gimp xvfb xdotool imagemagick
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    sudo=sudo
  else
    echo "install_deps.sh: run as root, or install: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
