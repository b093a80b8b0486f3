#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and tests with.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev gettext libelf-dev
  libcurl4-openssl-dev libssl-dev python3 python3-pyftpdlib openssl
  libboost-dev libinih-dev libutfcpp-dev libcli11-dev nlohmann-json3-dev librsvg2-bin libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev libtiff-dev libjpeg62-turbo-dev
  pybind11-dev python3-dev python3-pytest python3-hypothesis python3-tifffile python3-numpy
  hyperfine libtiff-tools)
# The Windows build: the mingw-w64 cross compiler for 32-bit Windows, and
# Wine, whose 32-bit half runs its programs (packages of the i386 architecture).
windows=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386)
if [ "${ZEM_WINDOWS:-1}" = 1 ]; then
  packages+=("${windows[@]}")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
