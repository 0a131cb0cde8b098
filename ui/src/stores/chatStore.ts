// The chat store: runs of the tool, the reply being received, questions, and the stored conversation.
// Over the ~300-line guide: the run guards (retired ids, run tokens) and the save chain belong together.
import { create } from 'zustand';
import { conversationRecord, loadedMessages, newConversationId, type StoredTimes } from '../chat/conversation';
import { createFrameQueue } from '../lib/frameQueue';
import {
  applyStreamObject,
  committedReply,
  emptyRun,
  generateMessageId,
  type ChatRun,
  type PendingQuestion,
  type UiChatMessage,
} from '../chat/stream';
import { errorText } from '../services/errors';
import {
  cancelChat as cancelChatCommand,
  listConversations,
  loadConversation,
  saveConversation,
  sendChatMessage,
  startChat,
} from '../services/commands';
import { listen, type EventMessage, type UnlistenFn } from '../services/ipc';
import type { ChatStreamEvent, ConversationMeta } from '../services/types';
import { useStore } from './store';

export type { ChatToolCall, PendingQuestion, UiChatMessage } from '../chat/stream';

export interface SendOptions {
  autoApprove?: boolean;
  resumeSession?: string;
}

export interface QuestionAnswer {
  header: string;
  selectedOptions: string[];
  otherText?: string;
}

export interface ChatStore extends ChatRun {
  sessionId: string | null;
  claudeSessionId: string | null;
  workspacePath: string | null;
  currentConversationId: string | null;
  messages: UiChatMessage[];
  isStreaming: boolean;
  pendingQuestion: PendingQuestion | null;
  error: string | null;
  unlisteners: UnlistenFn[];
  autoApprove: boolean;

  startSession: (workspacePath: string) => Promise<void>;
  /** Resolves true when the run was accepted (the tool was started and took the message). */
  sendMessage: (text: string, options?: SendOptions) => Promise<boolean>;
  respondToQuestion: (answers: QuestionAnswer[]) => Promise<void>;
  cancelChat: () => Promise<void>;
  clearMessages: () => void;
  saveCurrentConversation: () => Promise<void>;
  loadConversations: () => Promise<ConversationMeta[]>;
  loadConversationById: (id: string) => Promise<void>;
  /** Gives a stored conversation the user's title, in turn with the saves of the open one. */
  renameConversation: (id: string, title: string) => Promise<void>;
  startNewConversation: () => void;
  setError: (error: string | null) => void;
  setAutoApprove: (on: boolean) => void;
  cleanup: () => void;
}

export const TREE_REFRESH_MS = 500;
export const NO_VAULT = 'Please open a vault first';
export const STILL_ANSWERING = 'Claude is still answering the last message: wait for it to finish, or stop it.';

/** Why a message would not start a run now, for callers outside the chat panel; null when it would. */
export function sendRefusal(state: Pick<ChatStore, 'isStreaming' | 'workspacePath'>): string | null {
  if (!state.workspacePath) return NO_VAULT;
  if (state.isStreaming) return STILL_ANSWERING;
  return null;
}
export const SESSION_GONE =
  'The Claude session of this conversation no longer exists. Your next message starts a new session.';

// Runs whose events must no longer touch the store: ended, cancelled, replaced.
const retired = new Set<string>();
// True from sendMessage until start_chat answers; events of unretired runs count then.
let starting = false;
// Bumped whenever the run being started is no longer wanted (load, cleanup).
let runToken = 0;
// Bumped by every subscription attempt, so an overtaken one unsubscribes itself.
let subscribeToken = 0;
// Which tool session each resumed run asked for, and which runs reported a start.
const resumedBy = new Map<string, string>();
const initSeen = new Set<string>();
// Identity of the open conversation, for saves that finish after it was replaced.
let conversationToken = 0;
let adopted: { token: number; id: string } | null = null;
// The messages as a load put them: saving them again would only retitle the stored copy.
let loadedAsStored: UiChatMessage[] | null = null;
let saveChain: Promise<void> = Promise.resolve();
let refreshTimer: ReturnType<typeof setTimeout> | null = null;

function scheduleTreeRefresh() {
  if (refreshTimer !== null) clearTimeout(refreshTimer);
  refreshTimer = setTimeout(() => {
    refreshTimer = null;
    console.log('[ChatStore] Refreshing file tree after file operation');
    void useStore.getState().loadFiles();
  }, TREE_REFRESH_MS);
}

// Stream object types are logged as they arrive, gathered into one line per quarter second:
// a console call per line would cost a long reply a fifth of its delivery time.
const TYPE_LOG_MS = 250;
let typeCounts = new Map<string, number>();
let typeLogTimer: ReturnType<typeof setTimeout> | null = null;

function noteStreamType(type: unknown) {
  const name = typeof type === 'string' ? type : String(type);
  typeCounts.set(name, (typeCounts.get(name) ?? 0) + 1);
  if (typeLogTimer !== null) return;
  typeLogTimer = setTimeout(() => {
    typeLogTimer = null;
    const counts = typeCounts;
    typeCounts = new Map();
    console.log('[ChatStore] Stream objects:', [...counts].map(([t, n]) => (n > 1 ? `${t} x${n}` : t)).join(', '));
  }, TYPE_LOG_MS);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

function retire(id: string | null) {
  if (id) retired.add(id);
}

const runOf = (s: ChatStore): ChatRun => ({
  currentTextContent: s.currentTextContent,
  currentToolCalls: s.currentToolCalls,
  pendingQuestion: s.pendingQuestion,
});

async function cancelQuietly(id: string): Promise<boolean> {
  try {
    await cancelChatCommand(id);
    return true;
  } catch (error) {
    console.error('Failed to cancel chat:', error);
    return false;
  }
}

export const useChatStore = create<ChatStore>()((set, get) => {
  // Stream objects wait here and are applied once per frame, in order.
  const streamQueue = createFrameQueue<unknown>((items) => {
    const before = runOf(get());
    let run = before;
    let refresh = false;
    for (const data of items) {
      const step = applyStreamObject(run, data);
      run = step.run;
      refresh ||= step.refreshTree;
    }
    if (refresh) scheduleTreeRefresh();
    if (run !== before) set(run);
  });

  const accepts = (id: string) => {
    if (retired.has(id)) return false;
    const current = get().sessionId;
    return current ? id === current : starting;
  };

  const onInit = ({ payload }: EventMessage<ChatStreamEvent>) => {
    if (!accepts(payload.session_id)) return;
    initSeen.add(payload.session_id);
    const id = isObject(payload.data) ? payload.data.claude_session_id : undefined;
    if (typeof id === 'string' && id && id !== get().claudeSessionId) set({ claudeSessionId: id });
  };

  const onStream = ({ payload }: EventMessage<ChatStreamEvent>) => {
    if (payload.data === null || payload.data === undefined || !accepts(payload.session_id)) return;
    const type = isObject(payload.data) ? payload.data.type : undefined;
    noteStreamType(type);
    if (type === 'system') console.log('[ChatStore] System:', payload.data);
    // only these can change the reply; anything else must not cost a frame
    if (type === 'assistant' || type === 'user' || type === 'result') streamQueue.push(payload.data);
  };

  const onDone = ({ payload }: EventMessage<ChatStreamEvent>) => {
    const id = payload.session_id;
    if (!accepts(id)) return;
    streamQueue.flush();
    retire(id);
    starting = false;
    const state = get();
    if (state.pendingQuestion) return;
    const reply = committedReply(runOf(state), Date.now(), generateMessageId());
    set({
      ...(reply ? { messages: [...state.messages, reply] } : {}),
      currentTextContent: '',
      currentToolCalls: [],
      isStreaming: false,
      sessionId: null,
    });
  };

  const onError = ({ payload }: EventMessage<ChatStreamEvent>) => {
    const id = payload.session_id;
    const data = isObject(payload.data) ? payload.data : {};
    if (accepts(id)) {
      streamQueue.flush();
      set({ error: typeof data.error === 'string' && data.error ? data.error : 'Unknown error', isStreaming: false });
    }
    // A resumed run of a tool session that is gone fails every later message too.
    const resumed = resumedBy.get(id);
    if (
      typeof data.stderr === 'string' &&
      data.stderr.includes('No conversation found') &&
      resumed &&
      !initSeen.has(id) &&
      get().claudeSessionId === resumed
    ) {
      set({ claudeSessionId: null, error: SESSION_GONE });
    }
  };

  // One run of the tool; rejects with the failing command's error after undoing the run.
  const runTool = async (text: string, options: SendOptions = {}): Promise<boolean> => {
    const state = get();
    const workspace = state.workspacePath;
    if (sendRefusal(state) !== null || !workspace) return false;
    streamQueue.flush();
    retire(state.sessionId);
    const token = ++runToken;
    starting = true;
    const user: UiChatMessage = { id: generateMessageId(), role: 'user', content: text, timestamp: Date.now() };
    set({ messages: [...get().messages, user], ...emptyRun(), isStreaming: true, error: null, sessionId: null });

    const resume = options.resumeSession ?? state.claudeSessionId ?? undefined;
    const args = {
      workspace,
      autoApprove: options.autoApprove ?? state.autoApprove,
      resumeSession: resume || undefined,
    };
    let id: string;
    try {
      id = await startChat(args);
    } catch (error) {
      if (token === runToken) {
        starting = false;
        set({ isStreaming: false });
      }
      throw error;
    }
    if (token !== runToken) {
      // the run was given up (load, cleanup) while the tool started
      retire(id);
      void cancelQuietly(id);
      return false;
    }
    starting = false;
    if (args.resumeSession) resumedBy.set(id, args.resumeSession);
    if (retired.has(id)) return true; // it already ran to its end
    set({ sessionId: id });
    try {
      await sendChatMessage(id, text);
    } catch (error) {
      // an open input would leave the tool waiting for ever
      retire(id);
      void cancelQuietly(id);
      if (get().sessionId === id) set({ isStreaming: false, sessionId: null });
      throw error;
    }
    return true;
  };

  const saveSnapshot = async (snap: { messages: UiChatMessage[]; id: string | null; token: number; at: number }) => {
    if (!snap.messages.length || snap.messages === loadedAsStored) return;
    const known = snap.id ?? (adopted && adopted.token === snap.token ? adopted.id : null);
    const id = known ?? newConversationId(snap.at);
    let stored: StoredTimes | null = null;
    if (known) {
      try {
        const copy = await loadConversation(known);
        stored = { created_at: copy.created_at, updated_at: copy.updated_at, message_count: copy.message_count };
      } catch (error) {
        console.error('Could not load existing conversation for comparison:', error);
      }
    }
    try {
      await saveConversation(conversationRecord(id, snap.messages, stored, Date.now()));
    } catch (error) {
      console.error('Failed to save conversation:', error);
      return;
    }
    if (known) return;
    adopted = { token: snap.token, id };
    if (conversationToken === snap.token && get().currentConversationId === null) set({ currentConversationId: id });
  };

  return {
    sessionId: null,
    claudeSessionId: null,
    workspacePath: null,
    currentConversationId: null,
    messages: [],
    isStreaming: false,
    ...emptyRun(),
    error: null,
    unlisteners: [],
    autoApprove: true,

    startSession: async (workspacePath) => {
      get().cleanup();
      const token = ++subscribeToken;
      const got: UnlistenFn[] = [];
      const handlers: [string, (m: EventMessage<ChatStreamEvent>) => void][] = [
        ['chat:init', onInit],
        ['chat:stream', onStream],
        ['chat:done', onDone],
        ['chat:error', onError],
      ];
      try {
        for (const [event, handler] of handlers) {
          got.push(await listen<ChatStreamEvent>(event, handler));
          if (token !== subscribeToken) throw null;
        }
      } catch (error) {
        for (const unlisten of got) unlisten().catch(() => {});
        if (token === subscribeToken) set({ error: errorText(error) });
        return;
      }
      set({ unlisteners: got, workspacePath });
    },

    sendMessage: async (text, options) => {
      try {
        return await runTool(text, options);
      } catch (error) {
        set({ error: errorText(error), isStreaming: false });
        return false;
      }
    },

    respondToQuestion: async (answers) => {
      const { pendingQuestion, workspacePath, claudeSessionId } = get();
      if (!pendingQuestion || !workspacePath) {
        console.log('[ChatStore] No pending question to answer');
        return;
      }
      let display: string;
      let answerText: string;
      try {
        display = answers.map((a) => `**${a.header}**: ${a.selectedOptions.join(', ')}`).join('\n');
        answerText = `My answers:\n${answers.map((a) => `${a.header}: ${a.selectedOptions.join(', ')}`).join('\n')}`;
      } catch (error) {
        set({ error: errorText(error), pendingQuestion: null });
        return;
      }
      streamQueue.flush();
      const asking = get().sessionId;
      // two runs must never share one tool session
      if (asking && !retired.has(asking)) await cancelQuietly(asking);
      retire(asking);
      if (get().pendingQuestion !== pendingQuestion) return;
      const state = get();
      const calls = state.currentToolCalls.filter((c) => c.name !== 'AskUserQuestion');
      const added: UiChatMessage[] = [];
      const now = Date.now();
      if (calls.length)
        added.push({
          id: generateMessageId(),
          role: 'assistant',
          content: '',
          toolCalls: calls,
          timestamp: now,
          isStreaming: false,
        });
      added.push({ id: generateMessageId(), role: 'user', content: display, timestamp: now });
      set({ messages: [...state.messages, ...added], ...emptyRun(), sessionId: null, isStreaming: false });
      try {
        await runTool(answerText, claudeSessionId ? { resumeSession: claudeSessionId } : {});
      } catch (error) {
        set({ error: `Failed to continue conversation: ${errorText(error)}`, isStreaming: false });
      }
    },

    cancelChat: async () => {
      const id = get().sessionId;
      if (!id) return;
      streamQueue.flush();
      if (!(await cancelQuietly(id))) return;
      retire(id);
      if (get().sessionId !== id) return;
      set({ ...emptyRun(), isStreaming: false, sessionId: null });
    },

    clearMessages: () => {
      conversationToken++;
      set({ messages: [], ...emptyRun(), claudeSessionId: null, currentConversationId: null });
    },

    saveCurrentConversation: () => {
      // the snapshot is taken now; saves run one after another
      const { messages, currentConversationId } = get();
      const snap = { messages, id: currentConversationId, token: conversationToken, at: Date.now() };
      const run = saveChain.then(() => saveSnapshot(snap));
      saveChain = run.catch(() => {});
      return run;
    },

    renameConversation: (id, title) => {
      // on the save chain: the one writer of stored conversations, so a save queued
      // before the rename cannot land after it
      const run = saveChain.then(async () => {
        const stored = await loadConversation(id);
        await saveConversation({ ...stored, title, updated_at: Date.now() });
      });
      saveChain = run.catch(() => {});
      return run;
    },

    loadConversations: async () => {
      try {
        return await listConversations();
      } catch (error) {
        console.error('Failed to load conversations:', error);
        return [];
      }
    },

    loadConversationById: async (id) => {
      let conversation;
      try {
        conversation = await loadConversation(id);
      } catch (error) {
        console.error('Failed to load conversation:', error);
        set({ error: `Failed to load conversation: ${errorText(error)}` });
        return;
      }
      streamQueue.flush();
      const running = get().sessionId;
      if (running) await cancelQuietly(running);
      retire(running);
      runToken++;
      starting = false;
      conversationToken++;
      loadedAsStored = loadedMessages(conversation);
      set({
        messages: loadedAsStored,
        currentConversationId: id,
        ...emptyRun(),
        isStreaming: false,
        error: null,
        sessionId: null,
      });
    },

    startNewConversation: () => {
      get().clearMessages();
      set({ currentConversationId: null });
    },

    setError: (error) => set({ error }),

    setAutoApprove: (on) => set({ autoApprove: on }),

    cleanup: () => {
      const { unlisteners, sessionId } = get();
      subscribeToken++;
      for (const unlisten of unlisteners) unlisten().catch(() => {});
      streamQueue.drop();
      if (sessionId) {
        retire(sessionId);
        void cancelQuietly(sessionId);
      }
      runToken++;
      starting = false;
      set({ sessionId: null, claudeSessionId: null, unlisteners: [], isStreaming: false, ...emptyRun() });
    },
  };
});

/** Forgets the run bookkeeping kept beside the store, so each test starts clean. */
export function resetChatRuntime() {
  retired.clear();
  resumedBy.clear();
  initSeen.clear();
  starting = false;
  runToken++;
  subscribeToken++;
  conversationToken++;
  adopted = null;
  loadedAsStored = null;
  saveChain = Promise.resolve();
  if (refreshTimer !== null) clearTimeout(refreshTimer);
  refreshTimer = null;
  if (typeLogTimer !== null) clearTimeout(typeLogTimer);
  typeLogTimer = null;
  typeCounts = new Map();
}
