// Turns one output object of the tool into the next state of the reply being received.
import type { ChatMessage, ToolCall } from '../services/types';

export type ToolStatus = 'running' | 'completed' | 'error';

export interface ChatToolCall extends ToolCall {
  input: Record<string, unknown>;
  status: ToolStatus | string;
}

export interface UiChatMessage extends ChatMessage {
  toolCalls?: ChatToolCall[] | null;
  isStreaming?: boolean;
}

export interface PendingQuestion {
  toolId: string;
  questions: unknown[];
}

/** The part of the store a run's output changes. */
export interface ChatRun {
  currentTextContent: string;
  currentToolCalls: ChatToolCall[];
  pendingQuestion: PendingQuestion | null;
}

export interface StreamStep {
  run: ChatRun;
  refreshTree: boolean;
}

export const fileChangingTools: ReadonlySet<string> = new Set([
  'Write',
  'Edit',
  'StrReplace',
  'Delete',
  'Bash',
  'Shell',
]);

export const emptyRun = (): ChatRun => ({ currentTextContent: '', currentToolCalls: [], pendingQuestion: null });

export function generateMessageId(now = Date.now(), random = Math.random()): string {
  const digits = random.toString(36).split('.')[1] ?? '';
  return `${now}-${digits.slice(0, 9)}`;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Text kept for a result: texts unchanged, anything else as its JSON text. */
export function resultText(content: unknown): string | undefined {
  if (content === undefined) return undefined;
  if (typeof content === 'string') return content;
  return JSON.stringify(content) ?? String(content);
}

export type ResultSource = 'assistant' | 'user' | 'result';

export interface ToolResult {
  toolUseId: unknown;
  text: string | undefined;
  isError: boolean;
}

/** Marks the call a result belongs to; `refreshTree` says a file-changing tool succeeded. */
export function markToolResult(calls: ChatToolCall[], result: ToolResult, source: ResultSource) {
  const given = result.toolUseId !== undefined && result.toolUseId !== null;
  const byId = given ? calls.findIndex((c) => c.id === result.toolUseId) : -1;
  const firstRunning = calls.findIndex((c) => c.status === 'running');
  // the refresh is judged on the call as it was before this result
  const judged = given ? byId : firstRunning;
  const refreshTree = judged >= 0 && fileChangingTools.has(calls[judged].name) && !result.isError;
  const index = byId >= 0 || source === 'assistant' ? byId : firstRunning;
  if (index < 0) return { calls, refreshTree };
  const target = calls[index];
  const marked: ChatToolCall = { ...target, status: result.isError ? 'error' : 'completed' };
  if (result.text === undefined) delete marked.result;
  else marked.result = result.text;
  if (result.isError && result.text !== undefined) marked.error = result.text;
  else delete marked.error;
  const next = calls.slice();
  next[index] = marked;
  return { calls: next, refreshTree };
}

function applyToolUse(run: ChatRun, block: Record<string, unknown>): ChatRun {
  const { id, name } = block;
  if (typeof id !== 'string' || typeof name !== 'string' || !id || !name) return run;
  const input = isObject(block.input) ? block.input : {};
  const calls = run.currentToolCalls;
  const at = calls.findIndex((c) => c.id === id);
  let next: ChatToolCall[];
  if (at >= 0) {
    next = calls.slice();
    next[at] = { ...calls[at], input: { ...calls[at].input, ...input } };
  } else {
    next = [...calls, { id, name, input, status: 'running' }];
  }
  let pendingQuestion = run.pendingQuestion;
  if (name === 'AskUserQuestion' && Array.isArray(input.questions))
    pendingQuestion = { toolId: id, questions: input.questions };
  return { ...run, currentToolCalls: next, pendingQuestion };
}

function withResult(run: ChatRun, result: ToolResult, source: ResultSource, step: StreamStep): ChatRun {
  const marked = markToolResult(run.currentToolCalls, result, source);
  if (marked.refreshTree) step.refreshTree = true;
  return marked.calls === run.currentToolCalls ? run : { ...run, currentToolCalls: marked.calls };
}

const blocksOf = (data: Record<string, unknown>): unknown[] | null => {
  const message = data.message;
  return isObject(message) && Array.isArray(message.content) ? message.content : null;
};

/**
 * Applies one output object. An object that changes nothing gives back the same
 * `run`, so callers can skip notifying anyone.
 */
export function applyStreamObject(run: ChatRun, data: unknown): StreamStep {
  const step: StreamStep = { run, refreshTree: false };
  if (!isObject(data)) return step;
  if (data.type === 'assistant') {
    let next = run;
    for (const block of blocksOf(data) ?? []) {
      if (!isObject(block)) continue;
      if (block.type === 'text') {
        if (typeof block.text === 'string' && block.text)
          next = { ...next, currentTextContent: next.currentTextContent + block.text };
      } else if (block.type === 'tool_use') {
        next = applyToolUse(next, block);
      } else if (block.type === 'tool_result') {
        const result = {
          toolUseId: block.tool_use_id,
          text: resultText(block.content),
          isError: block.is_error === true,
        };
        next = withResult(next, result, 'assistant', step);
      }
    }
    step.run = next;
  } else if (data.type === 'user') {
    let next = run;
    for (const block of blocksOf(data) ?? []) {
      if (!isObject(block) || block.type !== 'tool_result') continue;
      const result = {
        toolUseId: block.tool_use_id,
        text: resultText(block.content),
        isError: block.is_error === true,
      };
      next = withResult(next, result, 'user', step);
    }
    step.run = next;
  } else if (data.type === 'result') {
    const result = { toolUseId: data.tool_use_id, text: resultText(data.result), isError: data.is_error === true };
    step.run = withResult(run, result, 'result', step);
  }
  return step;
}

/** The assistant message `chat:done` commits, or null when the run produced nothing. */
export function committedReply(run: ChatRun, now: number, id: string): UiChatMessage | null {
  if (!run.currentTextContent && run.currentToolCalls.length === 0) return null;
  const message: UiChatMessage = {
    id,
    role: 'assistant',
    content: run.currentTextContent,
    timestamp: now,
    isStreaming: false,
  };
  if (run.currentToolCalls.length) message.toolCalls = run.currentToolCalls;
  return message;
}
