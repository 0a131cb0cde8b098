// The stored form of the open conversation: its title, id and times.
import type { ChatMessage, Conversation, ToolCall } from '../services/types';
import type { UiChatMessage } from './stream';

const TITLE_LENGTH = 100;

export function conversationTitle(messages: ChatMessage[]): string {
  const first = messages.find((m) => m.role === 'user');
  if (!first || !first.content) return 'New conversation';
  // whole characters, so a title never ends in half a surrogate pair
  return Array.from(first.content).slice(0, TITLE_LENGTH).join('');
}

function storedCall(call: ToolCall): ToolCall {
  const out: ToolCall = { id: call.id, name: call.name, input: call.input, status: call.status };
  if (typeof call.result === 'string') out.result = call.result;
  if (typeof call.error === 'string') out.error = call.error;
  return out;
}

/** A message as the record keeps it: the interface-only `isStreaming` left out. */
export function storedMessage(message: UiChatMessage): ChatMessage {
  const out: ChatMessage = {
    id: message.id,
    role: message.role,
    content: message.content,
    timestamp: message.timestamp,
  };
  if (message.toolCalls && message.toolCalls.length) out.toolCalls = message.toolCalls.map(storedCall);
  return out;
}

export interface StoredTimes {
  created_at: number;
  updated_at: number;
  message_count: number;
}

/**
 * The record to save. `stored` is the copy on disk (null for a conversation
 * never saved or unreadable); `updated_at` moves only when the count changed.
 */
export function conversationRecord(
  id: string,
  messages: UiChatMessage[],
  stored: StoredTimes | null,
  now: number,
): Conversation {
  const changed = !stored || stored.message_count !== messages.length;
  return {
    id,
    title: conversationTitle(messages),
    created_at: stored ? stored.created_at : now,
    updated_at: changed ? now : stored.updated_at,
    message_count: messages.length,
    messages: messages.map(storedMessage),
  };
}

export const newConversationId = (now: number) => `conv-${now}`;

/** Messages read back from disk carry no tool calls of their own shape: absent ones become null. */
export function loadedMessages(conversation: Conversation | null | undefined): UiChatMessage[] {
  const messages = conversation?.messages ?? [];
  return messages.map((m) => ({ ...m, toolCalls: m.toolCalls ?? null })) as UiChatMessage[];
}
