#!/usr/bin/env bash
# Every program of the package answers --help and --version the way a command line user expects, and
# does nothing else then: status 0, the answer on standard output, nothing on standard error, nothing
# written to the home folder, no display needed. Each argument is <name>=<program>; the version line
# reads "<name> <version>".
#   usage: check_standard_options.sh <version> <name>=<program>...
set -euo pipefail
version=$1
shift
faults=0
fault() {
  echo "options: $*"
  faults=$((faults + 1))
}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
for entry in "$@"; do
  name=${entry%%=*} program=${entry#*=}
  for option in --version --help -h; do
    status=0
    # No display and no session bus: a program that went on to start would fail or hang on them.
    out=$(env -i PATH=/usr/bin:/bin HOME="$home" timeout 20 "$program" "$option" 2>"$home.err") || status=$?
    [[ $status == 0 ]] || fault "$name $option ended with status $status"
    [[ ! -s $home.err ]] || fault "$name $option wrote to standard error: $(head -c 300 "$home.err")"
    case $option in
      --version) [[ $out == "$name $version" ]] || fault "$name --version printed '$out', not '$name $version'" ;;
      *)
        [[ $(head -n1 <<<"$out") == "Usage: $name"* ]] || fault "$name $option does not begin with its usage: '$out'"
        grep -q -- '--version' <<<"$out" || fault "$name $option does not name --version"
        ;;
    esac
    if [[ -n $(ls -A "$home") ]]; then
      fault "$name $option wrote to the home folder: $(cd "$home" && find . -mindepth 1 | head -5 | tr '\n' ' ')"
      rm -rf "${home:?}"/* "$home"/.[!.]*
    fi
  done
done
rm -f "$home.err"
exit $((faults > 0))
