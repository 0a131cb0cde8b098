// The state of a user at work: signed in, a vault chosen, the window settled.
// Shared by the end-to-end tests and the benchmarks; no dependencies.
import { mkdirSync } from 'node:fs';
import path from 'node:path';

// Long enough for the interface to finish its first rendering.
export const settleMs = 1500;

// The fake tool counts a home with a .claude folder as signed in.
export function signIn(home) {
  mkdirSync(path.join(home, '.claude'), { recursive: true });
}

// Settings with nothing configured but the vault.
export function plainSettings(vault) {
  return {
    auto_approve: false, selected_model: 'opus', thinking_budget: 'high', mcp_servers: [], slash_commands: [],
    env_snippets: [], context_limits: {}, vault_path: vault,
  };
}
