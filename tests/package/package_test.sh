#!/usr/bin/env bash
# Installs the Debian package into a throw-away root (an overlay over this machine's own system, in a
# private mount namespace: the machine itself is never changed), checks owners and modes, upgrades it
# to the update package, runs lintian, purges it and checks that nothing of it is left.
#   usage: package_test.sh <package folder> <version> <update version>      (root; exit 77 otherwise)
set -euo pipefail
dir=$1 version=$2 update_version=$3
if [[ $(id -u) != 0 ]]; then
  echo "package test: needs root (it installs the package into a throw-away root)"
  exit 77
fi
arch=$(dpkg --print-architecture)
deb=$dir/halvern_${version}_${arch}.deb
update=$dir/halvern_${update_version}_${arch}.deb
for f in "$deb" "$update"; do
  [[ -f $f ]] || { echo "package test: $f is missing (the package_make test makes it)"; exit 1; }
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

echo "== lintian"
# Errors fail the test; warnings are shown.
if ! lintian --fail-on error --tag-display-limit 0 "$deb"; then
  fail "lintian reports errors"
fi

work=$(mktemp -d /tmp/halvern-package-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/upper" "$work/work" "$work/root"
cp "$deb" "$work/release.deb"
cp "$update" "$work/update.deb"

# Everything below runs in its own mount namespace: the overlay and its mounts end with it.
unshare --mount --propagation private -- bash -s "$work" "$version" "$update_version" <<'INNER' || failures=$((failures + 1))
set -euo pipefail
work=$1 version=$2 update_version=$3
root=$work/root
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/work" "$root"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mount -t tmpfs -o mode=0755 tmpfs "$root/run"
cp "$work/release.deb" "$work/update.deb" "$root/tmp/"
in_root() { chroot "$root" "$@"; }

helper=/usr/libexec/halvern/HalvernHelper
group_before=$(getent group halvern || true)

echo "== install"
# What a version before 1.0.0-1 left: the tunnel's configuration, with its key, under /usr/local.
old_config=/usr/local/etc/wireguard/hv0.conf
old_folder_made=no
[[ -d $root${old_config%/*} ]] || old_folder_made=yes
mkdir -p "$root${old_config%/*}"
echo "[Interface]" >"$root$old_config"
in_root dpkg -i /tmp/release.deb
[[ ! -e $root$old_config ]] || fail "$old_config of an earlier version is left"
if [[ $old_folder_made == yes ]]; then rm -rf "$root${old_config%/*}"; fi
[[ $(in_root dpkg-query -W -f='${Version}' halvern) == "$version" ]] || fail "installed version is not $version"
in_root getent group halvern >/dev/null || fail "no group halvern after install"

# Owner, group and mode of everything the package installed.
check_files() {
  local path kind expected actual
  while IFS= read -r path; do
    [[ $path == /. ]] && continue
    if [[ -L $root$path ]]; then
      continue
    elif [[ -d $root$path ]]; then
      expected="root:root 755"
    elif [[ $path == "$helper" ]]; then
      expected="root:halvern 4750"
    elif [[ $path == /usr/bin/* || $path == /usr/libexec/halvern/* ]]; then
      expected="root:root 755"
    else
      expected="root:root 644"
    fi
    actual=$(in_root stat -c '%U:%G %a' "$path")
    [[ $actual == "$expected" ]] || fail "$path is $actual, expected $expected"
  done < <(in_root dpkg -L halvern)
}
check_files
for program in /usr/bin/Halvern /usr/libexec/halvern/{HalvernHelper,HalvernDNSHelper,HalvernUpdater,wg-quick,networksetup} \
  /usr/share/applications/halvern.desktop /usr/share/icons/hicolor/scalable/apps/halvern.svg \
  /usr/share/icons/hicolor/48x48/apps/halvern.png /usr/share/doc/halvern/copyright /usr/share/doc/halvern/changelog.gz; do
  [[ -e $root$program ]] || fail "$program is not installed"
done
[[ $(readlink "$root/usr/libexec/halvern/wg") == /usr/bin/wg ]] || fail "libexec/halvern/wg does not lead to /usr/bin/wg"
[[ $(in_root dpkg-statoverride --list "$helper") == "root halvern 4750 $helper" ]] || fail "no mode override for $helper"

echo "== who may run the helper"
# Someone outside the group halvern may not even start it (126: permission denied).
status=0
chroot --userspec=65534:65534 --groups=65534 "$root" "$helper" statistics >/dev/null 2>&1 || status=$?
[[ $status == 126 ]] || fail "a user outside the group halvern started HalvernHelper (status $status)"

echo "== upgrade to $update_version"
in_root dpkg -i /tmp/update.deb
[[ $(in_root dpkg-query -W -f='${Version}' halvern) == "$update_version" ]] || fail "upgraded version is not $update_version"
check_files

echo "== purge"
in_root dpkg --purge halvern
if in_root dpkg-query -W halvern >/dev/null 2>&1; then fail "halvern is still known to dpkg"; fi
if [[ -z $group_before ]] && in_root getent group halvern >/dev/null; then
  fail "the group halvern is left"
fi
[[ -z $(in_root dpkg-statoverride --list "$helper" || true) ]] || fail "the mode override is left"
if [[ -e $root/usr/libexec/halvern ]]; then fail "/usr/libexec/halvern is left"; fi

# What the overlay holds now is all the package run changed. dpkg's own records, the group files
# rewritten to their earlier content and the desktop's caches are no trace of the package.
umount "$root/tmp" "$root/run"
while IFS= read -r path; do
  case $path in
    var/lib/dpkg/* | var/log/dpkg.log | var/log/apt/* | var/cache/debconf/*) continue ;;
    usr/share/icons/hicolor/icon-theme.cache | usr/share/applications/mimeinfo.cache) continue ;;
    etc/group- | etc/gshadow- | etc/.pwd.lock) continue ;;
    # The resolver backup's folder goes with the package, also when this machine had one before.
    var/lib/halvern) continue ;;
    # The earlier version's configuration, when this machine has one.
    usr/local/etc/wireguard/hv0.conf) continue ;;
    etc/group | etc/gshadow)
      cmp -s "$work/upper/$path" "/$path" || fail "/$path differs from before the install"
      continue ;;
  esac
  if [[ ! -d $work/upper/$path || -L $work/upper/$path ]]; then fail "left after purge: /$path"; fi
done < <(cd "$work/upper" && find . -mindepth 1 -printf '%P\n')
# A folder left in the overlay holds nothing but what the list above allows.
while IFS= read -r path; do
  if [[ -z $(ls -A "$work/upper/$path") && ! -d /$path ]]; then fail "folder left after purge: /$path"; fi
done < <(cd "$work/upper" && find . -mindepth 1 -type d -printf '%P\n')
exit "$failures"
INNER

if ((failures)); then
  echo "package test: $failures failure(s)"
  exit 1
fi
echo "package test: install, modes, upgrade, lintian and purge are as they should be"
