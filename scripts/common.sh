# Shared by scripts/run and scripts/test: the repository root and the Debian packages.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
JOBS="$(nproc)"
# What scripts/run builds.
RUN_TARGETS=(norvane_installed norvane-standin)

PACKAGES=(git cmake ninja-build g++ pkg-config clang-format qtbase5-dev qtbase5-dev-tools
          zlib1g-dev libminizip-dev libgtest-dev libgmock-dev libbenchmark-dev iproute2
          fonts-wqy-zenhei fonts-takao-gothic xvfb x11-utils fonts-dejavu-core xdg-utils
          libxcb1-dev qtbase5-private-dev)
# The fault report archive's tests and benchmark judge it with zip's own tools and Python's
# zipfile, NorvaneUpdate's end-to-end tests confirm its result box with xdotool, the autostart
# entry and the installed desktop entries are judged by desktop-file-validate, and the client's
# end-to-end tests run a small tray host (trayer) beside it and a session bus of their own
# (dbus-daemon) for the tests' tray host there, the tests' X session manager is built on libSM
# and libICE, and a window manager (openbox) frames the windows of the tests that judge where a
# framed window lies; only the test command installs them.
TEST_PACKAGES=(zip unzip python3 xdotool desktop-file-utils trayer dbus-daemon libsm-dev
               libice-dev openbox)

# Only the package installation needs root; building and testing run as the calling user, so
# a machine that already has every package needs neither root nor sudo.
# install_packages [EXTRA...]: the build's packages and the extra ones named.
install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ "${#missing[@]}" -gt 0 ] || return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "scripts/$(basename "$0"): needs root or sudo to install the Debian packages it builds with; missing: ${missing[*]}" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}
