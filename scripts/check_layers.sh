#!/usr/bin/env bash
# Fails when a file includes a project header from a folder it may not include: each folder may
# include only itself and the folders listed for it, all of which lie below it (ARCHITECTURE.md).
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A below=(
  [host_interface]=""
  [render/settings]=""
  [render/core]="host_interface render/settings"
  [render/look]="host_interface render/settings render/core"
  [render/metal]="host_interface render/settings render/core render/look"
  [render/chrome]="host_interface render/settings render/core render/look"
  [render/extrusion]="host_interface render/settings render/core render/look"
  [render/frame]="host_interface render/settings render/core render/look render/metal render/chrome render/extrusion"
  [params]="host_interface render/settings"
  [render/setup]="host_interface render/settings render/core render/frame params"
  [entry]="host_interface render/settings render/setup params"
  [host]="host_interface"
  [ofx_interface]=""
  [ofx]="ofx_interface host_interface render/settings render/core render/frame params"
  [host/ofx]="ofx_interface"
  [web]="host_interface render/settings render/frame params tools"
)

# The folder a path belongs to: the longest folder of the table that holds it.
folder_of() {
  local path=$1 best=""
  for f in "${!below[@]}"; do
    if [[ $path == "$f"/* && ${#f} -gt ${#best} ]]; then best=$f; fi
  done
  echo "$best"
}

status=0
while IFS= read -r file; do
  folder=$(folder_of "$file")
  [[ -n $folder ]] || continue
  while IFS= read -r target; do
    target_folder=$(folder_of "$target")
    [[ -n $target_folder && $target_folder != "$folder" ]] || continue
    if [[ " ${below[$folder]} " != *" $target_folder "* ]]; then
      echo "$file includes $target: $folder may include only ${below[$folder]:-itself}"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files '*.h' '*.cpp' '*.inc')
if ((status == 0)); then echo "layers: every include points down"; fi
exit $status
