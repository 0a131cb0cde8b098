// "@" mentions: finding the one being typed, the candidates offered, the text inserted and the chips drawn.
import type { FileEntry } from '../services/types';

export interface MentionCandidate {
  type: 'folder' | 'file' | 'agent';
  path: string;
  name: string;
  description: string;
}

export const AGENTS_PREFIX = 'Agents/';
export const defaultAgent: MentionCandidate = {
  type: 'agent',
  path: 'default',
  name: 'Default Agent',
  description: 'Standard Claude agent',
};

/** Where the mention being typed starts and its query, or null when none is. */
export function findMention(text: string, caret: number): { start: number; query: string } | null {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf('@');
  if (at < 0) return null;
  if (at > 0 && !/\s/.test(before[at - 1])) return null;
  const query = before.slice(at + 1);
  if (query.includes(' ')) return null;
  return { start: at, query };
}

export function agentCandidates(query: string): MentionCandidate[] {
  const rest = query.slice(AGENTS_PREFIX.length).toLowerCase();
  return !rest || defaultAgent.name.toLowerCase().includes(rest) ? [defaultAgent] : [];
}

function relativeDescription(path: string, vault: string): string {
  let rel = path;
  if (path.startsWith(vault)) {
    rel = path.slice(vault.length);
    if (rel.startsWith('/')) rel = rel.slice(1);
  }
  const parts = rel.split('/');
  return parts.length > 2 ? `.../${parts.slice(-2).join('/')}` : rel;
}

/** Search results as candidates: folders first, then names starting with the query, then by name. */
export function mentionCandidates(entries: FileEntry[], vault: string, query: string): MentionCandidate[] {
  const q = query.toLowerCase();
  const list = entries.map<MentionCandidate>((e) => ({
    type: e.is_dir ? 'folder' : 'file',
    path: e.path,
    name: e.name,
    description: relativeDescription(e.path, vault),
  }));
  const rank = (c: MentionCandidate) => (c.type === 'folder' ? 0 : 2) + (c.name.toLowerCase().startsWith(q) ? 0 : 1);
  return list.sort((a, b) => rank(a) - rank(b) || a.name.localeCompare(b.name));
}

/** The text after choosing `path` for the mention starting at `start`, and where the caret goes. */
export function insertMention(text: string, start: number, caret: number, path: string) {
  const last = path.split('/').pop();
  const name = last ? last : path;
  const mention = name.includes(' ') ? `@"${name}"` : `@${name}`;
  const head = `${text.slice(0, start)}${mention} `;
  return { text: head + text.slice(caret), caret: head.length };
}

const MENTION = /@(?:"[^"]*"|[\p{L}\p{N}_.-]+(?:\.\p{L}+)?)/gu;

/** The text cut into plain runs and mentions, for the chip layer behind the field. */
export function mentionChips(text: string): { text: string; mention: boolean }[] {
  const out: { text: string; mention: boolean }[] = [];
  let last = 0;
  for (const m of text.matchAll(MENTION)) {
    const at = m.index ?? 0;
    if (at > last) out.push({ text: text.slice(last, at), mention: false });
    out.push({ text: m[0], mention: true });
    last = at + m[0].length;
  }
  if (last < text.length) out.push({ text: text.slice(last), mention: false });
  return out;
}
