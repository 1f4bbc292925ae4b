#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Signs Windows executables in place with the code-signing certificate that
# ORVANE_SIGN_PKCS12 names (a PKCS#12 file), its password read from the file
# ORVANE_SIGN_PASSWORD_FILE; ORVANE_SIGN_TIMESTAMP_URL, when set, is an RFC 3161 time-stamping
# service, so the signature outlives the certificate. The password never reaches a command line
# or the output. Called by the packaging (CPack and makensis) for each file it makes.
set -euo pipefail
: "${ORVANE_SIGN_PKCS12:?names no certificate}" "${ORVANE_SIGN_PASSWORD_FILE:?names no password file}"
[[ -r $ORVANE_SIGN_PKCS12 ]] || { echo "cannot read the certificate $ORVANE_SIGN_PKCS12" >&2; exit 1; }
[[ -r $ORVANE_SIGN_PASSWORD_FILE ]] ||
    { echo "cannot read the password file $ORVANE_SIGN_PASSWORD_FILE" >&2; exit 1; }
timestamp=()
if [[ -n ${ORVANE_SIGN_TIMESTAMP_URL:-} ]]; then
    timestamp=(-ts "$ORVANE_SIGN_TIMESTAMP_URL")
fi
for file in "$@"; do
    signed=$file.signing
    rm -f "$signed"
    # Its output names files only; it is kept for a failure.
    if ! log=$(osslsigncode sign -pkcs12 "$ORVANE_SIGN_PKCS12" -readpass "$ORVANE_SIGN_PASSWORD_FILE" \
        -h sha256 -n Orvane -i https://orvane.app "${timestamp[@]}" -in "$file" -out "$signed" 2>&1); then
        rm -f "$signed"
        echo "could not sign $file: $log" >&2
        exit 1
    fi
    mv -f "$signed" "$file"
    echo "signed $file"
done
