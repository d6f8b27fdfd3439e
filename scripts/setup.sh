#!/usr/bin/env bash
# Installs everything Vellumtrove needs to build, test and run, from Debian 12
# packages. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  qt6-base-dev qt6-multimedia-dev qcoro-qt6-dev
  # The windows' icons: Breeze as the fallback theme, drawn by Qt's SVG icon engine.
  qt6-svg-dev breeze-icon-theme
  libsqlite3-dev libssl-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libimage-exiftool-perl ffmpeg
  xvfb xauth fonts-dejavu-core
  # The end-to-end tests type into the real program from outside it, find its controls
  # in its accessibility tree on a private D-Bus session and keep screenshots of each step.
  xdotool dbus-daemon at-spi2-core imagemagick
  # A window-manager test runs the program under openbox, which frames its windows only
  # after they first show, as desktop window managers do; x11-utils reads the frame.
  openbox x11-utils
  # The install test checks the desktop entry as the desktop's menus read it.
  desktop-file-utils
  # A sidecar test mounts a FAT32 image (mkfs.vfat) through FUSE, as camera cards are.
  fusefat dosfstools
  # And an exFAT image (mkfs.exfat), the file system of larger cards and shared drives:
  # its FUSE driver keeps times in whole seconds and a file's number across an in-place
  # write, which no time set on a file of the local disk can show (its change time stays
  # fine). The driver mounts only a block device: the image goes on a loop device (losetup).
  exfat-fuse exfatprogs mount
  # The clip player's backend, GStreamer: Qt Multimedia's GStreamer backend crashes without
  # base and good; libav decodes HEVC, ProRes, DNxHD and MPEG-2; bad holds the demuxers of
  # MXF and MPEG-2 program streams.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-plugins-bad
  # The player makes the backend's seeks accurate on its GStreamer pipeline.
  libgstreamer1.0-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
