#!/usr/bin/env bash
# Turns the "bench NAME value=..." lines of a run into a Markdown table: the
# minima and their ratio, then the medians and the client sends where the
# line has them.
set -euo pipefail
in="${1:?results file}"
field() { sed -n "s/.* $1=\\([^ ]*\\).*/\\1/p" <<<" $2"; }
echo
echo "| figure | value | anchor | anchor value | ratio | target | median | anchor median | sends | anchor sends |"
echo "|---|---|---|---|---|---|---|---|---|---|"
grep '^bench ' "$in" | while read -r _ name rest; do
  v=$(sed -n 's/.*value=\([^ ]*\) \([^ ]*\) anchor=.*/\1 \2/p' <<<"$rest")
  unit=$(sed -n 's/.*value=[^ ]* \([^ ]*\) anchor=.*/\1/p' <<<"$rest")
  a=$(field anchor "$rest")
  av=$(sed -n 's/.*anchor_value=\([^ ]*\) \([^ ]*\) ratio=.*/\1 \2/p' <<<"$rest")
  r=$(field ratio "$rest")
  t=$(field target "$rest")
  vm=$(field value_median "$rest"); am=$(field anchor_median "$rest")
  s=$(field sends "$rest"); as=$(field anchor_sends "$rest")
  echo "| $name | $v | $a | $av | $r | $t | ${vm:+$vm $unit} | ${am:+$am $unit} | $s | $as |"
done
