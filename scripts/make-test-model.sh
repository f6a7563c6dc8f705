#!/usr/bin/env bash
# Makes the tests' small speech model in the given folder (default build/test-model) when it is
# missing or was made from other sources than the current ones; otherwise does nothing.
# Debian's python3 is called directly: it is the one that sees Debian's numpy.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/test-model}"
generator="$root/tools/make_test_model.py"
python=/usr/bin/python3
want="$("$python" "$generator" --stamp)"
if [[ -f "$out/stamp" && "$(cat "$out/stamp")" == "$want" && -f "$out/am/final.mdl" ]]; then
  exit 0
fi
echo "Génération du modèle vocal de test dans $out" >&2
exec "$python" "$generator" "$out"
