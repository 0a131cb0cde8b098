// How a tool call is named and summed up on its card and in the thought block's header.
import type { ChatToolCall } from './stream';

export type ToolIconKey =
  | 'file-text'
  | 'file-plus'
  | 'file-pen'
  | 'terminal'
  | 'folder-search'
  | 'search'
  | 'list'
  | 'bot'
  | 'globe'
  | 'link'
  | 'list-checks'
  | 'message-circle'
  | 'check-circle'
  | 'sparkles'
  | 'wrench';

export const toolIconNames: Record<string, ToolIconKey> = {
  Read: 'file-text',
  Write: 'file-plus',
  Edit: 'file-pen',
  StrReplace: 'file-pen',
  Bash: 'terminal',
  Shell: 'terminal',
  Glob: 'folder-search',
  Grep: 'search',
  SemanticSearch: 'search',
  LS: 'list',
  Task: 'bot',
  WebSearch: 'globe',
  WebFetch: 'link',
  TodoRead: 'list-checks',
  TodoWrite: 'list-checks',
  AskFollowupQuestion: 'message-circle',
  AttemptCompletion: 'check-circle',
  Skill: 'sparkles',
};

export const toolIconKey = (name: string): ToolIconKey =>
  Object.prototype.hasOwnProperty.call(toolIconNames, name) ? toolIconNames[name] : 'wrench';

const slashes = (path: string) => path.replace(/\\/g, '/');

export function shortenToolPath(path: string): string {
  const parts = slashes(path).split('/');
  return parts.length <= 3 ? slashes(path) : `.../${parts.slice(-2).join('/')}`;
}

export function cut(text: string, max: number): string {
  return text.length > max ? `${text.slice(0, max)}...` : text;
}

type Input = Record<string, unknown>;

const shown = (v: unknown): string =>
  v === undefined || v === null ? '' : typeof v === 'string' ? v : (JSON.stringify(v) ?? String(v));

/** The first of the keys whose value is present and not empty, as text. */
function first(input: Input, ...keys: string[]): string {
  for (const key of keys) {
    const text = shown(input[key]);
    if (text) return text;
  }
  return '';
}

export function getToolLabel(name: string, input: Input): string {
  const path = () => shortenToolPath(first(input, 'file_path', 'path'));
  switch (name) {
    case 'Read':
      return `Read: ${path() || 'file'}`;
    case 'Write':
      return `Write: ${path() || 'file'}`;
    case 'Edit':
    case 'StrReplace':
      return `Edit: ${path() || 'file'}`;
    case 'Bash':
    case 'Shell':
      return `Bash: ${cut(first(input, 'command') || 'command', 40)}`;
    case 'Glob':
      return `Glob: ${first(input, 'glob_pattern', 'pattern') || 'files'}`;
    case 'Grep':
      return `Grep: ${first(input, 'pattern') || 'pattern'}`;
    case 'WebSearch':
      return `WebSearch: ${cut(first(input, 'search_term', 'query') || 'query', 40)}`;
    case 'WebFetch':
      return `WebFetch: ${cut(first(input, 'url') || 'url', 40)}`;
    case 'LS':
      return `LS: ${shortenToolPath(first(input, 'path')) || '.'}`;
    case 'Task':
      return `Task: ${cut(first(input, 'description', 'prompt') || 'task', 40)}`;
    case 'TodoWrite': {
      const todos = input.todos;
      if (!Array.isArray(todos)) return 'Tasks';
      const done = todos.filter(
        (t) => typeof t === 'object' && t !== null && (t as Input).status === 'completed',
      ).length;
      return `Tasks (${done}/${todos.length})`;
    }
    case 'SemanticSearch':
      return `Search: ${first(input, 'query') || 'query'}`;
    case 'Skill':
      return `Skill: ${first(input, 'skill') || 'skill'}`;
    default:
      return name;
  }
}

export function getToolSummary(tool: ChatToolCall): string {
  const input = tool.input ?? {};
  switch (tool.name) {
    case 'Read':
    case 'Write':
    case 'Edit':
    case 'StrReplace':
    case 'LS': {
      const value = first(input, 'file_path', 'path', 'target_directory');
      if (!value) return '';
      const parts = slashes(value).split('/');
      return parts.length > 2 ? `.../${parts.slice(-2).join('/')}` : value;
    }
    case 'Bash':
    case 'Shell':
      return cut(first(input, 'command'), 30);
    case 'Glob':
      return first(input, 'glob_pattern', 'pattern');
    case 'Grep':
      return first(input, 'pattern');
    default:
      return '';
  }
}

/** The first five non-blank lines, and how many lines are left over when the result is longer. */
export function resultPreview(result: string): { lines: string[]; more: number } {
  const all = result.split('\n');
  const lines = all.filter((l) => l.trim() !== '').slice(0, 5);
  return { lines, more: all.length > 5 ? all.length - 5 : 0 };
}

export function formatElapsed(seconds: number): string {
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}
