#!/usr/bin/env bash
# make dist's signing, with a certificate made here for the test and thrown away after it.
#
#   tests/installer/signing_test.sh <dist-dir> <work-dir>
#
# The release's files from <dist-dir> are signed as tools/dist.sh signs them (tools/sign.sh on the
# driver and the tools, tools/setup.sh for the setup program and its uninstaller), twice, in two
# folders, at one fixed signing time. Checked:
#   - osslsigncode verify accepts each signed file against the test certificate, and refuses the
#     unsigned release files (so the verification can fail);
#   - the two signings are byte-identical;
#   - the signed driver still loads (korvu-host about under Wine);
#   - the uninstaller that the signed setup program installs is signed too;
#   - without a certificate nothing changes, and a certificate without a key is refused.
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: $0 <dist-dir> <work-dir>" >&2
  exit 2
fi
dist=$(cd "$1" && pwd)
work=$2
root=$(cd "$(dirname "$0")/../.." && pwd)

source "$root/tests/wine_session.sh"
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

shopt -s nullglob
setups=("$dist"/vazaver-*-win32-setup.exe)
shopt -u nullglob
if [[ ${#setups[@]} -ne 1 ]]; then
  echo "no setup program in $dist: run make dist first" >&2
  exit 1
fi
release=${setups[0]##*/vazaver-}
release=${release%-win32-setup.exe}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# The test's own certificate, for code signing, valid from now for two days.
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=vazaver signing test" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
export SOURCE_DATE_EPOCH=1700000000
# The certificate is valid now, not at SOURCE_DATE_EPOCH: the signing time is fixed to now.
export VZ_SIGN_TIME=$(($(date +%s) + 60))

verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$1.verify" 2>&1; }

for copy in a b; do
  mkdir -p "$work/$copy/driver" "$work/$copy/tools"
  (cd "$work/$copy/driver" && unzip -q "$dist/vazaver-$release-win32.zip")
  (cd "$work/$copy/tools" && unzip -q "$dist/vazaver-$release-tools-win32.zip")
  VZ_SIGN_CERT=$work/cert.pem VZ_SIGN_KEY=$work/key.pem \
    "$root/tools/sign.sh" "$work/$copy/driver/vazaver.jls" "$work/$copy/tools/korvu-host.exe" \
    "$work/$copy/tools/korvu-trace.exe"
  VZ_SIGN_CERT=$work/cert.pem VZ_SIGN_KEY=$work/key.pem \
    "$root/tools/setup.sh" "$work/$copy/driver" "$release" "$work/$copy/vazaver-setup.exe"
done
signed=(driver/vazaver.jls tools/korvu-host.exe tools/korvu-trace.exe vazaver-setup.exe)
for file in "${signed[@]}"; do
  check "$file: the signature verifies" verify "$work/a/$file"
  check "$file: two signings at the same time are byte-identical" cmp -s "$work/a/$file" "$work/b/$file"
done
mkdir -p "$work/unsigned"
(cd "$work/unsigned" && unzip -q "$dist/vazaver-$release-win32.zip")
cp "${setups[0]}" "$work/unsigned/vazaver-setup.exe"
for file in vazaver.jls vazaver-setup.exe; do
  if verify "$work/unsigned/$file"; then
    fail "osslsigncode verify accepts the unsigned $file"
  else
    pass "osslsigncode verify refuses the unsigned $file"
  fi
done

# Without a certificate: unchanged. A certificate alone: refused.
cp "$work/unsigned/vazaver.jls" "$work/unsigned/copy.jls"
"$root/tools/sign.sh" "$work/unsigned/copy.jls"
check "without a certificate, sign.sh leaves the file as it is" \
  cmp -s "$work/unsigned/copy.jls" "$work/unsigned/vazaver.jls"
if VZ_SIGN_CERT=$work/cert.pem "$root/tools/sign.sh" "$work/unsigned/copy.jls" 2>/dev/null; then
  fail "sign.sh accepts a certificate without a key"
else
  pass "sign.sh refuses a certificate without a key"
fi

# Under Wine: the signed setup installs the signed driver and a signed uninstaller.
use_prefix "$work/prefix"
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
start_session
status=0
wine "$(winepath -w "$work/a/vazaver-setup.exe" 2>/dev/null)" /S '/D=C:\Drivers' </dev/null >/dev/null 2>&1 ||
  status=$?
installed=$(winepath -u 'C:\Drivers' 2>/dev/null)
check "the signed setup program installs silently (exit status $status)" test "$status" -eq 0
check "the installed uninstaller's signature verifies" verify "$installed/vazaver-uninstall.exe"
check "the installed driver is the signed one" cmp -s "$installed/vazaver.jls" "$work/a/driver/vazaver.jls"
out=$(wine "$(winepath -w "$work/a/tools/korvu-host.exe" 2>/dev/null)" 'C:\Drivers\vazaver.jls' about \
  </dev/null 2>&1 | tr -d '\r') || true
check "the signed korvu-host runs the signed driver's about" \
  grep -qxF "host: export GetTTSInterfaceVersion, ordinal 2" <<<"$out"

if [[ $failures -ne 0 ]]; then
  for file in "$work"/a/*/*.verify "$work"/a/*.verify; do
    [[ -f $file ]] && { echo "== $file"; cat "$file"; }
  done
  echo "$failures checks failed" >&2
  exit 1
fi
echo "signing: every check passed"
