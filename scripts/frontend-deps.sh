#!/usr/bin/env bash
# npm ci only when the lock file changed since the last install. The stamp is touched either
# way, so that make, which goes by file times, asks again only after the next change.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
stamp=node_modules/.package-lock.stamp
if [[ ! -f $stamp ]] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
touch "$stamp"
