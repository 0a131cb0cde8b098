#!/usr/bin/env bash
# make bench: the shell's comparisons against a bare WebKitGTK window and
# where the idle memory goes per process, each
# area's benchmark program (ours beside its baseline in the same run), chat
# events received by a page listener in the real app, the task views (and the
# Inbox over one very large task), the chat panel rendering a reply beside a
# bare page listener, a long chat reopened and typed beside, the interface's
# chunk sizes, the vault views (a large file opened, a large folder expanded),
# the first switch to each view and long notes in Preview (tree reloads beside
# them, a 3 MB note opened and scrolled).
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
# Each launch here gets cache folders of its own, but the GL shader cache stays the machine's,
# as it is for a user's app: with software GL (Xvfb) a shader that this machine has never
# compiled costs 100-500 ms once, which a user meets once, not at every start.
export MESA_SHADER_CACHE_DIR="${MESA_SHADER_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}}"
xvfb-run -a -s '-screen 0 1600x1200x24' node bench/compare.mjs "$BUILD"
echo "== where the idle memory goes"
xvfb-run -a -s '-screen 0 1600x1200x24' node bench/memory_breakdown.mjs "$BUILD"
for b in "$BUILD"/bench/model/model_bench "$BUILD"/bench/vault/bench_vault \
         "$BUILD"/bench/claude/claude_bench "$BUILD"/bench/defaults/defaults_bench; do
  if [ -x "$b" ]; then echo "== $(basename "$b")"; "$b"; fi
done
echo "== chat events at the page"
xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- node bench/claude/page_events.mjs
echo "== task views over 2,000 task files"
xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- node bench/tasks/load_tasks.mjs
echo "== the Inbox over a 24 MB task"
xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- node bench/tasks/big_description.mjs
echo "== chat panel rendering"
xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- node bench/chat/chat_render.mjs
echo "== a long chat: reopening it, typing beside it"
xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- node bench/chat/chat_long.mjs
echo "== interface chunks"
node bench/ui/chunks.mjs dist
echo "== vault views"
xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- node bench/ui/vault_views.mjs
echo "== first switch to each view"
xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- node bench/ui/view_switch.mjs
echo "== long notes in Preview"
xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- node bench/ui/long_note.mjs
