#!/usr/bin/env bash
# make bench: the shell's comparisons against a bare WebKitGTK window, each
# area's benchmark program (ours beside its baseline in the same run), chat
# events received by a page listener in the real app, the task views, the chat
# panel rendering a reply beside a bare page listener, the interface's chunk
# sizes, the vault views (a large file opened, a large folder expanded) and
# long notes in Preview (tree reloads beside them, a 3 MB note opened and scrolled).
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
xvfb-run -a -s '-screen 0 1600x1200x24' node bench/compare.mjs "$BUILD"
for b in "$BUILD"/bench/model/model_bench "$BUILD"/bench/vault/bench_vault \
         "$BUILD"/bench/claude/claude_bench "$BUILD"/bench/defaults/defaults_bench; do
  if [ -x "$b" ]; then echo "== $(basename "$b")"; "$b"; fi
done
echo "== chat events at the page"
xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- node bench/claude/page_events.mjs
echo "== task views over 2,000 task files"
xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- node bench/tasks/load_tasks.mjs
echo "== chat panel rendering"
xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- node bench/chat/chat_render.mjs
echo "== interface chunks"
node bench/ui/chunks.mjs dist
echo "== vault views"
xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- node bench/ui/vault_views.mjs
echo "== long notes in Preview"
xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- node bench/ui/long_note.mjs
