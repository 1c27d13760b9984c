#!/usr/bin/env bash
# The README's pictures are shots of the screenshot program, named as its shots are, so that
# scripts/screenshots renders every one of them anew: each picture the README shows is in
# docs/screenshots, and the program writes each picture of docs/screenshots, printing one line each and
# no warning.
#   readme-pictures.sh SCREENSHOTS_PROGRAM SOURCE_DIR
set -euo pipefail
program=$1
top=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

mapfile -t shown < <(grep -o '](docs/screenshots/[^)]*\.png)' "$top/README.md" | sed 's/^](//; s/)$//' | sort -u)
((${#shown[@]})) || { echo "the README shows no picture of docs/screenshots"; exit 1; }
names=()
for picture in "${shown[@]}"; do
  [[ -f $top/$picture ]] || { echo "the README shows $picture, which is not there"; exit 1; }
  names+=("$(basename "$picture" .png)")
done
for picture in "$top"/docs/screenshots/*.png; do
  name=$(basename "$picture" .png)
  [[ " ${names[*]} " == *" $name "* ]] || { echo "docs/screenshots/$name.png is shown nowhere"; exit 1; }
done

QT_QPA_PLATFORM=offscreen "$program" "$out" "${names[@]}" >"$out/stdout" 2>"$out/stderr"
for name in "${names[@]}"; do
  [[ -s $out/$name.png ]] || { echo "no shot is named $name"; exit 1; }
  grep -qx "$out/$name.png" "$out/stdout" || { echo "$name.png was not reported"; exit 1; }
done
if [[ -s $out/stderr ]]; then
  echo "the screenshot program warned:"
  cat "$out/stderr"
  exit 1
fi
echo "${#names[@]} README pictures are shots"
