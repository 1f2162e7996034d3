# Sourced by the other scripts: makes sure the Debian packages the build needs are there.
# As root it installs what is missing; otherwise it prints the exact apt-get line and stops.
TW_PACKAGES="cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev \
libfreetype-dev libsdl2-dev fonts-dejavu-core gcc-arm-none-eabi libnewlib-arm-none-eabi \
libstdc++-arm-none-eabi-newlib valgrind libx11-dev xvfb xdotool"
TW_PACKAGES="$TW_PACKAGES clang-14 libclang-rt-14-dev"
TW_PACKAGES="$TW_PACKAGES emscripten node-acorn nodejs chromium python3"
TW_PACKAGES="$TW_PACKAGES libunicorn-dev libdw-dev"
TW_PACKAGES="$TW_PACKAGES sigrok-cli gdb-multiarch"
TW_PACKAGES="$TW_PACKAGES libpixman-1-dev linux-perf"

tw_ensure_packages() {
    local missing=""
    for p in $TW_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = "0" ]; then
        echo "Installing:$missing"
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null || {
            echo "apt-get install failed" >&2
            exit 1
        }
    else
        echo "Missing packages. Run:" >&2
        echo "  sudo apt-get install -y$missing" >&2
        exit 1
    fi
}
