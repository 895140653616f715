#!/usr/bin/env bash
# Installs everything Quoril needs to build, run and test on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build ccache pkg-config clang \
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-multimedia-dev \
  libgl-dev libxkbcommon-dev libxkbcommon-x11-dev libxcb1-dev libxcb-xtest0-dev libxcb-damage0-dev libxcb-res0-dev libxcb-xinput-dev \
  libjpeg-dev libtiff-dev libpng-dev libopenjp2-7-dev zlib1g-dev \
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev \
  libcdio-dev libcdio-paranoia-dev libhwy-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth xkb-data x11-xkb-utils fonts-dejavu-core openbox fluxbox icewm \
  gstreamer1.0-plugins-good gstreamer1.0-libav >/dev/null
