#!/usr/bin/env bash
# Makes again the panel's screenshots kept in docs/screenshots/ (the first-run checklist, the
# command table of a big profile and a journal with its scores, at 1920x1080 and 860x640): the
# browser tests that take them run against the program given (default: the release build), and
# their pictures are copied here. The journal's test needs the tests' speech model
# (scripts/make-test-model.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$root/build/release/app/quorix}"
pictures="$(mktemp -d)"
trap 'rm -rf "$pictures"' EXIT
"$root/scripts/make-test-model.sh" "$root/build/test-model"
(cd "$root/tests/gui" &&
  QUORIX_PROGRAM="$program" QUORIX_ARTIFACTS_DIR="$pictures" \
  QUORIX_TEST_MODEL_DIR="$root/build/test-model" \
  node --test home.test.mjs table.test.mjs journal.listening.mjs)
mkdir -p "$root/docs/screenshots"
for name in checklist table journal-scores; do
  for size in 1920x1080 860x640; do
    cp "$pictures/$name-$size.png" "$root/docs/screenshots/"
  done
done
echo "docs/screenshots/ est à jour."
