#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian machine (run as root, or with sudo present).
# Every package comes from Debian's own registry.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libpng-dev nlohmann-json3-dev duktape-dev
    libfreetype-dev fonts-dejavu-core
    gobjc++ libgnustep-base-dev gnustep-make
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64
    clang libclang-rt-14-dev
    qemu-user
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
