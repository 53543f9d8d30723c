#!/usr/bin/env bash
# Turns the "bench NAME value=..." lines of a run into a Markdown table.
set -euo pipefail
in="${1:?results file}"
echo
echo "| figure | value | anchor | anchor value | ratio | target |"
echo "|---|---|---|---|---|---|"
grep '^bench ' "$in" | while read -r _ name rest; do
  v=$(sed -n 's/.*value=\([^ ]*\) \([^ ]*\) anchor=.*/\1 \2/p' <<<"$rest")
  a=$(sed -n 's/.*anchor=\([^ ]*\).*/\1/p' <<<"$rest")
  av=$(sed -n 's/.*anchor_value=\([^ ]*\) \([^ ]*\) ratio=.*/\1 \2/p' <<<"$rest")
  r=$(sed -n 's/.*ratio=\([^ ]*\).*/\1/p' <<<"$rest")
  t=$(sed -n 's/.*target=\([^ ]*\).*/\1/p' <<<"$rest")
  echo "| $name | $v | $a | $av | $r | $t |"
done
