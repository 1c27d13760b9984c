#!/usr/bin/env bash
# Installs the Debian package into a throw-away root (an overlay over this machine's own system, in
# private mount and network namespaces: the machine itself is never changed), checks owners and modes,
# runs the programs its desktop and autostart entries start, upgrades it to the update package, removes
# it after a crash and a reboot left a tunnel's resolver behind, purges it and checks that nothing of
# it is left. Before that, lintian and the unpacked package are checked.
#   usage: package_test.sh <package folder> <version> <update version> [<package>,...]
#   (root; exit 77 otherwise). The packages are those of the libraries the application opens at run
#   time rather than links: dpkg-shlibdeps cannot see them, so the package must name them itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1 version=$2 update_version=$3 run_time_packages=${4:-}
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

work=$(mktemp -d /tmp/halvern-package-test-XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "== lintian"
# An error or a warning fails the test, and so does a program without full RELRO or PIE, or a helper
# without fortified calls (lintian shows those as information).
status=0
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || status=$?
cat "$work/lintian.txt"
((status == 0)) || fail "lintian reports errors or warnings"
if grep -E ' hardening-no-(bindnow|pie|relro) | hardening-no-fortify-functions .*HalvernHelper' "$work/lintian.txt"; then
  fail "lintian finds a program without Debian's hardening"
fi

echo "== what the package depends on"
depends=$(dpkg-deb -f "$deb" Depends)
# Whether Depends names the package, alone or as an alternative, with or without a version.
depends_on() {
  tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (:].*//' | grep -Fx "$1" >/dev/null
}
IFS=, read -ra wanted <<<"$run_time_packages"
for package in "${wanted[@]}"; do
  depends_on "$package" || fail "the package does not depend on $package: $depends"
done

echo "== what the package installs"
dpkg-deb -x "$deb" "$work/unpacked"
while IFS= read -r -d '' file; do
  fail "${file#"$work/unpacked"} names /usr/local"
done < <(grep -rlZ /usr/local "$work/unpacked" || true)
programs=()
while IFS= read -r -d '' file; do
  if [[ $file != */HalvernHelper ]] && readelf -h "$file" >/dev/null 2>&1; then programs+=("$file"); fi
done < <(find "$work/unpacked" -type f -perm -u+x -print0)
((${#programs[@]} >= 4)) || fail "only ${#programs[@]} programs besides the helper in the package"
"$here/check_hardening.sh" --stack-protector "${programs[@]}" "$work/unpacked/usr/libexec/halvern/HalvernHelper" ||
  fail "a program of the package lacks Debian's hardening"

echo "== the application's modules"
# Opened by the application rather than linked: hardened as the programs are, and every library they
# link comes with a package that the package depends on (or with the package itself).
modules=("$work"/unpacked/usr/lib/halvern/*.so)
"$here/check_hardening.sh" --stack-protector --modules "${modules[@]}" ||
  fail "a module of the package lacks Debian's hardening"
for module in "${modules[@]}"; do
  [[ -f $module ]] || continue
  while IFS= read -r needed; do
    [[ -e $work/unpacked/usr/lib/halvern/$needed ]] && continue
    # awk reads to the end: leaving early would end ldconfig by SIGPIPE, a failure under pipefail.
    path=$(ldconfig -p | awk -v name="$needed" '!found && $1 == name { print $NF; found = 1 }')
    owner=
    for candidate in "$(readlink -f "$path")" "$path"; do
      [[ -n $candidate ]] && owner=$(dpkg-query -S "$candidate" 2>/dev/null) && break
    done
    package=${owner%%:*}
    if [[ -z $package ]]; then
      fail "${module#"$work/unpacked"} links $needed, which no package of this machine has"
    elif ! depends_on "$package"; then
      fail "${module#"$work/unpacked"} links $needed of $package, which the package does not depend on: $depends"
    fi
  done < <(readelf -dW "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
done

mkdir -p "$work/upper" "$work/work" "$work/root"
cp "$deb" "$work/release.deb"
cp "$update" "$work/update.deb"

# Everything below runs in its own mount and network namespaces: the overlay, its mounts and the
# tunnels end with them.
unshare --mount --net --propagation private -- bash -s "$work" "$version" "$update_version" <<'INNER' || failures=$((failures + 1))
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

# A network to bring a tunnel up in, and a resolver of the machine's own that the tunnel replaces.
ip link set lo up
ip link add hv-pkg0 type veth peer name hv-pkg1
ip addr add 192.0.2.2/24 dev hv-pkg0
ip link set hv-pkg0 up
ip link set hv-pkg1 up
ip route add default via 192.0.2.1
own_resolver=$'# the machine\'s own resolver\nnameserver 192.0.2.53\n'
rm -f "$root/etc/resolv.conf"
printf '%s' "$own_resolver" >"$root/etc/resolv.conf"

helper=/usr/libexec/halvern/HalvernHelper
group_before=$(getent group halvern || true)

echo "== install"
# What a version before 1.0.0-1 left: the tunnel's configuration, with its key, under /usr/local.
old_config=/usr/local/etc/wireguard/hv0.conf
old_folder_made=no
[[ -d $root${old_config%/*} ]] || old_folder_made=yes
mkdir -p "$root${old_config%/*}"
echo "[Interface]" >"$root$old_config"
chmod 0700 "$root${old_config%/*}"
in_root dpkg -i /tmp/release.deb
[[ ! -e $root$old_config ]] || fail "$old_config of an earlier version is left"
if [[ $old_folder_made == yes && -e $root${old_config%/*} ]]; then
  fail "the earlier version's folder ${old_config%/*} is left"
  rm -rf "$root${old_config%/*}"
fi
[[ $(in_root dpkg-query -W -f='${Version}' halvern) == "$version" ]] || fail "installed version is not $version"
in_root getent group halvern >/dev/null || fail "no group halvern after install"
gid=$(in_root getent group halvern | cut -d: -f3)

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
  /usr/lib/halvern/{halvern-keychain,halvern-svg}.so \
  /usr/share/applications/halvern.desktop /usr/share/icons/hicolor/scalable/apps/halvern.svg \
  /usr/share/icons/hicolor/48x48/apps/halvern.png /usr/share/doc/halvern/copyright /usr/share/doc/halvern/changelog.Debian.gz \
  /usr/share/man/man1/Halvern.1.gz; do
  [[ -e $root$program ]] || fail "$program is not installed"
done
[[ $(readlink -f "$root/usr/libexec/halvern/wg") == "$root/usr/bin/wg" ]] || fail "libexec/halvern/wg does not lead to /usr/bin/wg"
[[ $(in_root dpkg-statoverride --list "$helper") == "root halvern 4750 $helper" ]] || fail "no mode override for $helper"

echo "== who may run the helper"
# Someone outside the group halvern may not even start it (126: permission denied).
status=0
chroot --userspec=65534:65534 --groups=65534 "$root" "$helper" statistics >/dev/null 2>&1 || status=$?
[[ $status == 126 ]] || fail "a user outside the group halvern started HalvernHelper (status $status)"

# A member of the group halvern that no other file of the machine knows.
user=4242
mkdir -p "$root/tmp/home"
chown "$user:$user" "$root/tmp/home"
chmod 0700 "$root/tmp/home"
as_user() {
  chroot --userspec="$user:$user" --groups="$gid" "$root" \
    env -i PATH=/usr/bin:/bin HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/home "$@"
}

# The user's tunnel and its resolver, then what a crash and a reboot leave of them: the resolver's
# backup on disk, but no interface and nothing under /run.
tunnel_up_crash_and_reboot() {
  local config
  config=$(printf '[Interface]\nPrivateKey = %s\nAddress = 10.77.0.2/32\n\n[Peer]\nPublicKey = %s\nAllowedIPs = 0.0.0.0/0\nEndpoint = 192.0.2.1:51820\n' \
    "$(wg genkey)" "$(wg genkey | wg pubkey)")
  printf '%s' "$config" | base64 -w0 | as_user "$helper" up - || fail "the user's tunnel did not come up"
  as_user "$helper" dnssetup 10.77.0.53 || fail "the user's resolver was not set"
  [[ $(cat "$root/etc/resolv.conf") == "nameserver 10.77.0.53" ]] || fail "the tunnel's resolver is not in place"
  ip link delete dev hv0 2>/dev/null || true
  nft delete table ip wg-quick-hv0 2>/dev/null || true
  while ip rule del table main suppress_prefixlength 0 2>/dev/null; do :; done
  while ip rule del not fwmark 51820 table 51820 2>/dev/null; do :; done
  rm -rf "$root/run/wireguard"
  [[ -n $(ls -A "$root/var/lib/halvern") ]] || fail "no resolver backup outlived the reboot"
}

tunnel_left() {
  printf '%s' "$own_resolver" | cmp -s - "$root/etc/resolv.conf" || fail "$1: the machine's resolver is not back"
  [[ ! -e $root/etc/halvern/hv0.conf ]] || fail "$1: the tunnel's configuration is left"
  if ip link show dev hv0 >/dev/null 2>&1; then fail "$1: hv0 is left"; fi
}

echo "== the clean-up at login, after a crash and a reboot"
tunnel_up_crash_and_reboot
cleanup=$(sed -n 's/^Exec=//p' "$root/etc/xdg/autostart/halvern-cleanup.desktop")
[[ $cleanup == /usr/libexec/halvern/HalvernDNSHelper ]] || fail "the autostart entry runs '$cleanup'"
# shellcheck disable=SC2086 # the Exec line is a command with its words
as_user $cleanup || fail "the autostart entry's '$cleanup' failed"
tunnel_left "after the clean-up"
for file in hv0.dns hv0.resolv.conf; do
  [[ ! -e $root/var/lib/halvern/$file ]] || fail "/var/lib/halvern/$file is left after the clean-up"
done

echo "== the application from its desktop entry"
app=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/halvern.desktop")
# shellcheck disable=SC2086
as_user QT_QPA_PLATFORM=offscreen $app >"$work/app.out" 2>&1 &
app_pid=$!
started=no
for _ in $(seq 600); do
  if [[ -n $(find "$root/tmp/home/.local/state/Halvern/logs/Halvern" -type f -size +0 2>/dev/null) ]]; then
    started=yes
    break
  fi
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
[[ $started == yes ]] || fail "the desktop entry's '$app' did not start: $(cat "$work/app.out")"
kill -TERM "$app_pid" 2>/dev/null || true
wait "$app_pid" || true

echo "== upgrade to $update_version"
in_root dpkg -i /tmp/update.deb
[[ $(in_root dpkg-query -W -f='${Version}' halvern) == "$update_version" ]] || fail "upgraded version is not $update_version"
check_files

# What the tunnel's steps leave under /run, prerm's own wg-quick down included (its lock file).
run_left() {
  local left
  left=$(cd "$root/run" && find wireguard -name 'hv0*' 2>/dev/null || true)
  [[ -z $left ]] || fail "$1: left in /run: $left"
  [[ ! -d $root/run/wireguard ]] || fail "$1: the empty /run/wireguard is left"
}

echo "== remove after a crash and a reboot"
tunnel_up_crash_and_reboot
in_root dpkg --remove halvern
tunnel_left "after the removal"
run_left "after the removal"
# The autostart entry is a conffile and stays until purge; a session must skip it now that its program
# is gone, which it does for an entry whose TryExec program is missing.
entry=$root/etc/xdg/autostart/halvern-cleanup.desktop
if [[ -e $entry ]]; then
  try_exec=$(sed -n 's/^TryExec=//p' "$entry")
  [[ -n $try_exec && $try_exec == "$(sed -n 's/^Exec=//p' "$entry")" ]] ||
    fail "the autostart entry left after removal has no TryExec for its program"
  [[ ! -e $root$try_exec ]] || fail "the autostart entry's $try_exec is still there after removal"
fi

echo "== purge"
in_root dpkg --purge halvern
run_left "after the purge"
if in_root dpkg-query -W halvern >/dev/null 2>&1; then fail "halvern is still known to dpkg"; fi
if [[ -z $group_before ]] && in_root getent group halvern >/dev/null; then
  fail "the group halvern is left"
fi
[[ -z $(in_root dpkg-statoverride --list "$helper" || true) ]] || fail "the mode override is left"
if [[ -e $root/usr/libexec/halvern ]]; then fail "/usr/libexec/halvern is left"; fi
if [[ -e $root/var/lib/halvern ]]; then fail "/var/lib/halvern is left"; fi
if [[ -e $root/etc/halvern ]]; then fail "/etc/halvern is left"; fi

# What the overlay holds now is all the package's run changed; only what differs from the machine is a
# trace (another package's trigger may rewrite its own files to the same content). dpkg's own records,
# the backups of the group files and the desktop's caches are no trace of the package.
umount -l "$root/tmp" "$root/run"
while IFS= read -r path; do
  case $path in
    var/lib/dpkg/* | var/log/dpkg.log | var/log/apt/* | var/cache/debconf/*) continue ;;
    usr/share/icons/hicolor/icon-theme.cache | usr/share/applications/mimeinfo.cache | var/cache/man/*) continue ;;
    etc/group- | etc/gshadow- | etc/.pwd.lock) continue ;;
    # The earlier version's configuration, when this machine has one.
    usr/local/etc/wireguard/hv0.conf) continue ;;
    etc/resolv.conf) continue ;; # this test's own, checked above
    # The package's own folders go with it, also when this machine had them before.
    etc/halvern | var/lib/halvern) continue ;;
  esac
  upper=$work/upper/$path
  if [[ -d $upper && ! -L $upper ]]; then
    continue
  elif [[ -f $upper && ! -L $upper && -f /$path ]] && cmp -s "$upper" "/$path"; then
    continue
  fi
  fail "left after purge: /$path"
done < <(cd "$work/upper" && find . -mindepth 1 -printf '%P\n')
# A folder left in the overlay holds nothing but what the list above allows.
while IFS= read -r path; do
  if [[ -z $(ls -A "$work/upper/$path") && ! -d /$path ]]; then fail "folder left after purge: /$path"; fi
done < <(cd "$work/upper" && find . -mindepth 1 -type d -printf '%P\n')
# What still runs in this network namespace (a wireguard-go) would keep the overlay busy.
for ns in /proc/[0-9]*/ns/net; do
  pid=${ns#/proc/}
  pid=${pid%%/*}
  if [[ $pid != "$$" && $ns -ef /proc/$$/ns/net ]]; then kill -KILL "$pid" 2>/dev/null || true; fi
done
exit "$failures"
INNER

if ((failures)); then
  echo "package test: $failures failure(s)"
  exit 1
fi
echo "package test: lintian, hardening, install, modes, entries, clean-up, upgrade, removal and purge are as they should be"
