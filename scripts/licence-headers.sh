#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every tracked source file names its licence in an SPDX line near its top, in its language's
# comment form (after a shebang or an XML declaration). With --check it only lists the files
# without one and fails if there are any; without, it adds the line to those files.
set -euo pipefail
cd "$(dirname "$0")/.."

spdx='SPDX-License-Identifier: GPL-3.0-or-later'
check=0
usage() { echo "usage: licence-headers.sh [--check]"; }
case $#:${1:-} in
0:) ;;
1:--check) check=1 ;;
1:-h | 1:--help) usage; exit 0 ;;
*) usage >&2; exit 2 ;;
esac

# The comment form of a file's language; nothing for files that are not source.
comment_for() {
    case $1 in
    *.cpp | *.h | *.c | *.rc | *.h.in) echo "// $spdx" ;;
    */CMakeLists.txt | CMakeLists.txt | *.cmake | *.sh) echo "# $spdx" ;;
    *.xml.in) echo "<!-- $spdx -->" ;;
    *.1.in) echo ".\\\" $spdx" ;;
    *) [[ $(head -c 2 "$1" | tr -d '\0') == '#!' ]] && echo "# $spdx" ;;
    esac
}

missing=()
while IFS= read -r -d '' file; do
    line=$(comment_for "$file") || continue
    head -n 3 "$file" | grep -qF "$spdx" && continue
    missing+=("$file")
    ((check)) && continue
    first=$(head -n 1 "$file")
    if [[ $first == '#!'* || $first == '<?xml'* ]]; then
        { echo "$first"; echo "$line"; tail -n +2 "$file"; } >"$file.spdx"
    else
        { echo "$line"; cat "$file"; } >"$file.spdx"
    fi
    chmod --reference="$file" "$file.spdx"
    mv "$file.spdx" "$file"
done < <(git ls-files -z)

if ((check)); then
    ((${#missing[@]} == 0)) && exit 0
    printf 'No "%s" line near the top of: %s\n' "$spdx" "${missing[*]}" >&2
    exit 1
fi
((${#missing[@]} == 0)) || printf 'Added the licence line to %d files\n' "${#missing[@]}"
