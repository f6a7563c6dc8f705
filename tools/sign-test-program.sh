#!/usr/bin/env bash
# Makes the signed programs of the Windows signature tests from one unsigned program: a copy
# signed with a certificate made here (a root that no Windows trusts), and that signed copy with
# one byte of its code changed afterwards (its digest no longer matches).
#
# Usage: tools/sign-test-program.sh UNSIGNED.exe OUTPUT_FOLDER
set -euo pipefail
unsigned=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=QUORIX test signer" \
  -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 -n "QUORIX test" \
  -in "$unsigned" -out "$work/signed.exe" >/dev/null
cp "$work/signed.exe" "$out/signed.exe"

# One byte in the middle of the code (far from the headers and from the signature at the end).
cp "$work/signed.exe" "$work/tampered.exe"
size=$(stat -c %s "$unsigned")
offset=$((size / 2))
byte=$(od -An -tu1 -j "$offset" -N1 "$work/tampered.exe" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
  dd of="$work/tampered.exe" bs=1 seek="$offset" conv=notrunc status=none
cp "$work/tampered.exe" "$out/tampered.exe"
