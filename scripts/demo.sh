#!/usr/bin/env bash
# Installs what the build needs, builds the effect module and the `lustrovia` command, and
# renders a demo through the plug-in: "LUSTROVIA" as a Prism Metal and a Prism Chrome still,
# a still of each look under looks/, and a short Prism Metal sequence with its contact sheet.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
build=${BUILD_DIR:-build}
out=${DEMO_DIR:-out}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target lustrovia lustrovia_cli
tool="$build/tools/lustrovia"
mkdir -p "$out/sequence"

# The stills are shown over a dark background; the sequence frames keep the effect's alpha.
"$tool" render --text "LUSTROVIA" --size 120 --style metal --background "#101214" \
  -o "$out/prism_metal.png"
"$tool" render --text "LUSTROVIA" --size 120 --style chrome --background "#101214" \
  -o "$out/prism_chrome.png"
for look in looks/*.toml; do
  "$tool" render --text "LUSTROVIA" --size 120 --look "$look" --strict --background "#101214" \
    -o "$out/look_$(basename "$look" .toml).png"
done
"$tool" sequence --text "LUSTROVIA" --size 72 --style metal --fps 12 --duration 2 \
  --parallel-frames 2 -o "$out/sequence/frame_%04d.png" --contact-sheet "$out/contact_sheet.png"

echo
echo "The command: $(cd "$(dirname "$tool")" && pwd)/lustrovia (lustrovia --help lists its commands)"
echo "Demo images in $(cd "$out" && pwd):"
echo "  prism_metal.png     \"LUSTROVIA\" in Prism Metal, over a dark background"
echo "  prism_chrome.png    \"LUSTROVIA\" in Prism Chrome, over a dark background"
for look in looks/*.toml; do
  printf '  %-19s "LUSTROVIA" in the look %s\n' "look_$(basename "$look" .toml).png" "$look"
done
echo "  sequence/           24 frames (2 s at 12 fps) of Prism Metal with alpha, the light travelling"
echo "  contact_sheet.png   those frames tiled"
