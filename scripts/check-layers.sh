#!/usr/bin/env bash
# Checks that each folder of src/ includes only its own headers and those of
# the layers beneath it. Every library exports the whole of src/, so the build
# alone would accept an include that points upwards or sideways.
#
#   platform < catalogue < sidecars < ingest, tags < scanning < ui < browser, inspector < review < app
#
# Folders on one rung (ingest and tags, browser and inspector) are siblings:
# neither includes the other.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rank=(
  [platform]=0 [catalogue]=1 [sidecars]=2 [ingest]=3 [tags]=3 [scanning]=4
  [ui]=5 [browser]=6 [inspector]=6 [review]=7 [app]=8
)

status=0
for folder in src/*/; do
  folder=${folder%/}
  layer=${folder#src/}
  if [[ -z "${rank[$layer]+set}" ]]; then
    echo "layer check: $folder is not a known layer; add it to scripts/check-layers.sh" >&2
    status=1
    continue
  fi
  # Each quoted include whose first path part is a layer: "file:line:layer".
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -E 's/^[^"]*"([^/"]+)\/.*$/\1/' <<<"${rest#*:}")
    [[ -n "${rank[$target]+set}" ]] || continue
    [[ "$target" == "$layer" ]] && continue
    if ((rank[$target] >= rank[$layer])); then
      echo "$file:$line: $layer includes $target, which is not beneath it" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' "$folder" --include='*.h' --include='*.cpp' || true)
done

if ((status == 0)); then
  echo "layer check: every include in src/ points to its own layer or one beneath it"
fi
exit $status
