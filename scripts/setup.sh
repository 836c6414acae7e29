#!/usr/bin/env bash
# Installs the Debian packages the build, the tools and the tests need, when
# any is missing. Sourced by the two top-level commands.
set -euo pipefail

corvane_packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsundials-dev libzip-dev libxml2-dev libxml2-utils libcli11-dev nlohmann-json3-dev libfmt-dev libssl-dev
  gnuplot-nox zip unzip binutils valgrind
  slurm-wlm munge hyperfine iproute2 procps
  # The Windows libraries: MinGW-w64 cross compiler and objdump, GoogleTest's
  # sources to build for Windows, and Wine to run the Windows tests.
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine64
  # The aarch64 Linux libraries: the cross compiler with its C library and
  # binutils, and qemu-user to run their tests.
  g++-aarch64-linux-gnu libc6-dev-arm64-cross binutils-aarch64-linux-gnu qemu-user
  clang libfuzzer-14-dev libclang-rt-14-dev
  # The documentation page of each archive is checked in a headless browser.
  chromium
)

corvane_missing=()
for package in "${corvane_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    corvane_missing+=("$package")
  fi
done
if ((${#corvane_missing[@]} > 0)); then
  echo "Installing: ${corvane_missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${corvane_missing[@]}"
fi
