#!/usr/bin/env bash
# The package version a tree gets (cmake/HalvernPackageVersion.cmake), read from small git trees: a
# release commit is the version itself, a build between releases carries its commit and sorts after
# the release and after every earlier build (dpkg's order), and a tree without git is the version.
#   usage: check_package_version.sh <HalvernPackageVersion.cmake>
set -euo pipefail
script=$1
faults=0
fault() {
  echo "package version: $*"
  faults=$((faults + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version_of() { cmake -DSOURCE_DIR="$1" -DVERSION=1.0.0 -P "$script" 2>&1; }
newer() { dpkg --compare-versions "$1-1" gt "$2-1"; }

mkdir "$work/plain"
[[ $(version_of "$work/plain") == 1.0.0 ]] || fault "a tree without git is not 1.0.0: $(version_of "$work/plain")"

tree=$work/tree
git init -q "$tree"
commit() {
  # Commits one second apart, as a day's work has them.
  GIT_COMMITTER_DATE="2026-12-16T10:00:0$1Z" GIT_AUTHOR_DATE="2026-12-16T10:00:0$1Z" \
    git -C "$tree" -c user.name=t -c user.email=t@example.org commit -q --allow-empty -m "change $1"
}
commit 1
git -C "$tree" tag v1.0.0
release=$(version_of "$tree")
[[ $release == 1.0.0 ]] || fault "the tagged release is '$release', not 1.0.0"

commit 2
first=$(version_of "$tree")
hash=$(git -C "$tree" rev-parse --short HEAD)
[[ $first == "1.0.0+git20261216100002.$hash" ]] || fault "a build between releases is '$first'"
newer "$first" "$release" || fault "$first does not sort after the release"
commit 3
second=$(version_of "$tree")
newer "$second" "$first" || fault "the later build $second does not sort after $first"

# A source archive unpacked inside another checkout is not that checkout's commit.
mkdir "$tree/unpacked"
[[ $(version_of "$tree/unpacked") == 1.0.0 ]] || fault "a tree inside another checkout took its commit"
exit $((faults > 0))
