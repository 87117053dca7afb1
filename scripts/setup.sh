#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # fuzz targets (built only where clang is present; not part of the test run)
  clang-14 libclang-rt-14-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # GUI
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # Qt's own dialogs and buttons in the user's language
  qt6-translations-l10n
  # audio
  libsndfile1-dev libflac-dev libogg-dev libvorbis-dev libopus-dev libmpg123-dev
  libsoundtouch-dev libtag1-dev libsdl2-dev
  # network and text
  libcurl4-openssl-dev
  # headless display and Japanese font for the window
  xvfb xauth fonts-vlgothic
  # locale data (the tests compile a few locales to check the number and date separators)
  locales
  # external encoders offered in the add-on folder, and fixture tools
  lame vorbis-tools flac sox libsox-fmt-mp3
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "All required packages are installed."
fi
