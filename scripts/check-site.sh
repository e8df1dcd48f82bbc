#!/usr/bin/env bash
# Builds the website offline and opens its home page, a reference page and
# an article in headless Chromium, saving a screenshot of each. Fails when a
# page is missing, when its main content is empty, or when Chromium draws
# nothing.
# Usage: scripts/check-site.sh <work_dir>
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work="${1:-build/site-check}"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
site="$work/site"
shots="$work/screenshots"

rm -rf "$site" "$shots"
mkdir -p "$shots"
Rscript scripts/site.R "$site"

browser="$(command -v chromium || true)"
if [ -z "$browser" ]; then
  echo "site-check: chromium is not installed (bash scripts/setup.sh --site)" >&2
  exit 1
fi
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
flags=(--headless --disable-gpu --disable-quic --no-first-run
       --disable-background-networking --disable-component-update --disable-sync
       --user-data-dir="$profile" --window-size=1280,1600 --virtual-time-budget=5000)
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)

failed=0
for page in index.html reference/index.html reference/css_census.html \
  articles/getting-started.html; do
  file="$site/$page"
  name="$(echo "$page" | tr '/' '-' | sed 's/\.html$//')"
  if [ ! -s "$file" ]; then
    echo "site-check: $page is missing or empty" >&2
    failed=1
    continue
  fi
  # The page as the browser built it: the text of its <main> element.
  dom="$shots/$name.dom.html"
  timeout 120 "$browser" "${flags[@]}" --dump-dom "file://$file" > "$dom" 2>/dev/null || true
  words=$(sed -n '/<main/,/<\/main>/p' "$dom" | sed 's/<[^>]*>/ /g' | wc -w)
  if [ "$words" -lt 50 ]; then
    echo "site-check: $page shows $words words in its main content" >&2
    failed=1
  fi
  png="$shots/$name.png"
  timeout 120 "$browser" "${flags[@]}" --screenshot="$png" "file://$file" >/dev/null 2>&1 || true
  # A page drawn blank compresses to a few kilobytes.
  if [ ! -s "$png" ] || [ "$(stat -c %s "$png")" -lt 20000 ]; then
    echo "site-check: no screenshot of $page, or a blank one" >&2
    failed=1
    continue
  fi
  echo "site-check: $page: $words words, screenshot $png"
done
exit $failed
