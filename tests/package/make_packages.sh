#!/usr/bin/env bash
# Makes the release package and the update package (the version halvern-service's seed publishes)
# from the built tree: halvern_<version>_<arch>.deb for both, in the package folder.
#   usage: make_packages.sh <CPackConfig.cmake> <package folder> <update version>
set -euo pipefail
config=$1 dir=$2 version=$3
mkdir -p "$dir"
cpack --config "$config" -B "$dir"
cpack --config "$config" -B "$dir" -D "CPACK_PACKAGE_VERSION=$version"
