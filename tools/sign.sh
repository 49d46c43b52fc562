#!/usr/bin/env bash
# Signs Windows programs and DLLs in place with osslsigncode (Authenticode, SHA-256), when the
# release maker gives a certificate; does nothing otherwise.
#
#   tools/sign.sh FILE...
#
#   VZ_SIGN_CERT       the certificate (PEM or DER), with the chain to its root if there is one
#   VZ_SIGN_KEY        its private key (PEM or DER)
#   VZ_SIGN_PASS_FILE  a file holding the key's password, if it has one
#   VZ_SIGN_TIME       the signing time in seconds since 1970; SOURCE_DATE_EPOCH when unset,
#                      so that the same sources give the same signed bytes
# The certificate must be valid at the signing time. No timestamp server is asked: its answer
# would differ from one build to the next.
set -euo pipefail
if [[ -z ${VZ_SIGN_CERT:-} && -z ${VZ_SIGN_KEY:-} ]]; then
  exit 0
fi
if [[ -z ${VZ_SIGN_CERT:-} || -z ${VZ_SIGN_KEY:-} ]]; then
  echo "sign: set both VZ_SIGN_CERT and VZ_SIGN_KEY, or neither" >&2
  exit 1
fi
time=${VZ_SIGN_TIME:-${SOURCE_DATE_EPOCH:-}}
if [[ -z $time ]]; then
  echo "sign: set VZ_SIGN_TIME or SOURCE_DATE_EPOCH, the signing time" >&2
  exit 1
fi
pass=()
if [[ -n ${VZ_SIGN_PASS_FILE:-} ]]; then
  pass=(-readpass "$VZ_SIGN_PASS_FILE")
fi
for file in "$@"; do
  rm -f "$file.signed"
  if ! osslsigncode sign -certs "$VZ_SIGN_CERT" -key "$VZ_SIGN_KEY" "${pass[@]}" -h sha256 \
    -n "vazaver, Korvu speech card driver" -time "$time" -in "$file" -out "$file.signed" \
    >"$file.sign.log" 2>&1; then
    cat "$file.sign.log" >&2
    rm -f "$file.signed" "$file.sign.log"
    echo "sign: osslsigncode could not sign $file" >&2
    exit 1
  fi
  rm -f "$file.sign.log"
  # Same mode and time as before signing.
  chmod --reference="$file" "$file.signed"
  touch -r "$file" "$file.signed"
  mv -f "$file.signed" "$file"
done
