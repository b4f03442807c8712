#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing need: one list for the run
# command and the test command, since the tests measure the window with the fonts it really uses.
# Idempotent: does nothing when all are present. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ca-certificates
  libasio-dev libssl-dev openssl libevent-dev
  zlib1g-dev libbrotli-dev libzstd-dev libsimdjson-dev nlohmann-json3-dev libplist-dev libexpat1-dev
  libglib2.0-dev libglib2.0-bin gsettings-desktop-schemas
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
  libnss3-tools libicu-dev
  qt6-base-dev qt6-base-private-dev qt6-svg-dev qt6-image-formats-plugins libxkbcommon-dev
  qt6-translations-l10n qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme
  fonts-noto-cjk fonts-wqy-microhei fonts-material-design-icons-iconfont fonts-urw-base35
  libgtest-dev libgmock-dev libbenchmark-dev
  curl jq xvfb xauth
  clang libclang-rt-14-dev
  nginx-light
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
# nginx is only for the proxy benchmark's origin; do not leave the system service running.
if command -v systemctl >/dev/null 2>&1; then "${sudo_cmd[@]}" systemctl disable --now nginx >/dev/null 2>&1 || true; fi
"${sudo_cmd[@]}" service nginx stop >/dev/null 2>&1 || true
