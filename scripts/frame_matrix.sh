#!/usr/bin/env bash
# Renders a fixed set of frames through the effect module into a folder, one file per case, so
# that two builds can be compared value for value (a change meant to keep every value):
#   scripts/frame_matrix.sh OUT_DIR [LUSTROVIA [MODULE]]
#   scripts/frame_matrix.sh compare DIR_A DIR_B
# compare says which frames differ and exits 1 if any does: every file by its pixels and, for
# OpenEXR, its windows (idiff, no tolerance), since the writers' bytes need not repeat.
set -euo pipefail
if [[ ${1:-} == compare ]]; then
  status=0
  for a in "$2"/*; do
    b=$3/$(basename "$a")
    if [[ ! -f $b ]]; then
      echo "missing: $b"; status=1
    else
      idiff -q -a -fail 0 -warn 0 "$a" "$b" >/dev/null 2>&1 || { echo "differs: $(basename "$a")"; status=1; }
    fi
  done
  ((status == 0)) && echo "every frame equal"
  exit $status
fi
out=$1
tool=${2:-build/tools/lustrovia}
module=${3:-$(dirname "$tool")/../entry/module/lustrovia.so}
here=$(cd "$(dirname "$0")/.." && pwd)
layer=$here/tests/tools/golden/lv_layer.png
mkdir -p "$out"
cases=(
  "metal_8|--text LUSTROVIA --size 120 --style metal --bits 8 --time 0.5"
  "chrome_16|--text LUSTROVIA --size 120 --style chrome --bits 16 --time 0.5"
  "metal_32_3d|--text LV --size 120 --style metal --bits 32 --time 1.25 --set 3D_EFFECT"
  "chrome_8_3d|--text LV --size 120 --style chrome --bits 8 --time 0.75 --set 3D_EFFECT"
  "metal_down2|--text LUSTROVIA --size 120 --style metal --bits 16 --time 0.5 --downsample 2"
  "chrome_down4|--text LUSTROVIA --size 120 --style chrome --bits 16 --time 2 --downsample 4"
  "metal_thin|--text Thin --size 40 --style metal --bits 16 --time 0.3"
  "chrome_frost|--text LV --size 90 --style chrome --bits 16 --set Frost=120 --set Grain@(%)=80"
  "metal_layer|LAYER --style metal --bits 16 --time 0.5 --threads 1"
  "chrome_layer|LAYER --style chrome --bits 32 --time 0.5 --threads 7"
)
for c in "${cases[@]}"; do
  name=${c%%|*}
  args=${c#*|}
  args=${args//LAYER/$layer}
  ext=png
  [[ $name == *_32* || $name == chrome_layer ]] && ext=exr
  read -ra argv <<<"${args//3D_EFFECT/3D@Effect=on}"
  argv=("${argv[@]//@/ }")
  "$tool" render "${argv[@]}" --module "$module" -o "$out/$name.$ext" >/dev/null
done
echo "rendered ${#cases[@]} frames into $out"
