#!/usr/bin/env bash
# Installs the Debian packages the project needs. Does nothing (and needs no
# network) when all of them are there already.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libhwy-dev libsdl2-dev libpng-dev libcsv-dev
  xvfb xauth librsvg2-bin
  libopenblas-dev
  man-db groff-base dpkg-dev
  clang libclang-rt-14-dev libomp-14-dev clang-format-14
  parallel rsync openssh-server gnuplot-nox
)
# parallel, rsync, openssh-server and gnuplot-nox: netsweep's jobs, their
# transfer, the sshd of its remote-path test and its plot.
# Optional: --regenerate adds what remaking the digits and iris examples' files needs;
# --bench the peers that bench/'s scripts measure against (scikit-learn,
# PyTorch, the C library for small networks);
# --plot (gnuplot, for docs/digits-error.png) is among the above now.
for arg in "$@"; do
  case $arg in
    --regenerate) packages+=(python3-sklearn) ;;
    --bench) packages+=(python3-sklearn python3-torch python3-threadpoolctl libfann-dev) ;;
    --plot) ;;
    *) echo "usage: $0 [--regenerate] [--bench] [--plot]" >&2; exit 1 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
