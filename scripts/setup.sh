#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent and quiet when
# everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  mold  # the linker scripts/build.sh picks: links the test programs in a fraction of ld's time
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-webengine-dev libqt6webenginecore6-bin
  libgl-dev libicu-dev libsqlite3-dev sqlite3 libssl-dev openssl libxml2-dev libofx-dev
  libofx-doc ofx  # libofx's sample statements and its dump tool, for the import tests
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool zip unzip libjs-chart.js fonts-dejavu-core dbus libxml2-utils
  libxss-dev  # the desktop's idle time on X11, for the PIN lock
  python3-cryptography
  qpdf poppler-utils  # other PDF readers check the exported reports
  xclip desktop-file-utils xdg-utils
  qtkeychain-qt6-dev  # the secret store keeps passwords and tokens in the desktop's keyring
  libsecret-1-0 gnome-keyring  # its keyring client, and the daemon its test runs on a private bus
  qt6-pdf-dev  # a PDF attached to a transaction is kept as its first page
  fonts-fork-awesome  # scripts/gen-category-icons.sh draws the category icons from it
  fonts-noto-core fonts-noto-cjk  # every letter of the language menu, the tables and the currency signs
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
