# Sourced by the other scripts: makes sure the Debian packages a script needs are there.
#     tw_ensure_packages PURPOSE...      (cmake, core, board, emu, gtest, test, web, fuzz, bench)
# Each script names the purposes it uses, so that it installs only what it builds or runs. As root it
# installs what is missing; otherwise it prints the exact apt-get line and stops.

# Configuring and driving a build (the board image needs no host compiler).
TW_PACKAGES_cmake="cmake make"
# Building and running the simulator: compiler, CMake, SDL2 (the window), libpng (screenshots),
# FreeType and the fonts (the asset tools, configured with every host build).
TW_PACKAGES_core="$TW_PACKAGES_cmake g++ pkg-config libsdl2-dev libpng-dev libfreetype-dev fonts-dejavu-core"
# The board image and its test images (with cmake).
TW_PACKAGES_board="gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib"
# The emulated Cortex-M4F (tarnwick-emu) and its debug-information reader.
TW_PACKAGES_emu="libunicorn-dev libdw-dev"
# GoogleTest alone: the test doubles, which the benchmarks and the fuzz targets share with the tests.
TW_PACKAGES_gtest="libgtest-dev libgmock-dev"
# The test suite: GoogleTest, the memory checker, the X server and input driver of the window tests,
# the waveform decoder and debugger of the probe and GDB tests, the Python checks, lcov (the
# coverage reports).
TW_PACKAGES_test="$TW_PACKAGES_gtest valgrind xvfb xdotool libx11-dev sigrok-cli gdb-multiarch python3 \
python3-pytest python3-pytest-xdist lcov"
# The simulator's web page, its browser test and its server.
TW_PACKAGES_web="emscripten node-acorn nodejs chromium python3"
# libFuzzer.
TW_PACKAGES_fuzz="clang-14 libclang-rt-14-dev"
# The benchmarks' references and the profiler.
TW_PACKAGES_bench="libbenchmark-dev libpixman-1-dev linux-perf"

tw_ensure_packages() {
    local missing="" purpose list p
    [ "$#" -gt 0 ] || {
        echo "tw_ensure_packages: name the purposes (see the head of scripts/deps.sh)" >&2
        exit 2
    }
    for purpose in "$@"; do
        list="TW_PACKAGES_$purpose"
        [ -n "${!list:-}" ] || {
            echo "tw_ensure_packages: unknown purpose '$purpose'" >&2
            exit 2
        }
        for p in ${!list}; do
            case " $missing " in *" $p "*) continue ;; esac
            dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
        done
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
