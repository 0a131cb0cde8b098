// The chat side panel: header, error banner, messages or the welcome screen, and the input.
import { Monitor, Moon, Plus, Sun, X } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Button } from '../components/Button';
import { useTimeout } from '../lib/lifetime';
import { deleteConversation } from '../services/commands';
import type { ConversationMeta } from '../services/types';
import { useChatStore } from '../stores/chatStore';
import { useStore } from '../stores/store';
import './chat.css';
import { ChatInput } from './ChatInput';
import { preloadChatMarkdown } from './ChatMarkdown';
import { TypeSample } from './TypeSample';
import { ConversationHistory, type HistoryItem } from './ConversationHistory';
import { useFollowEnd } from './followEnd';
import { drawInView } from './markdownBlocks';
import { MessageView } from './MessageView';
import { QuickActions } from './QuickActions';

export const AUTO_SAVE_MS = 1000;
// once the window has settled after start-up
const PRELOAD_AFTER_MS = 1500;

const THEME_TITLES = { auto: 'Auto (follows system)', light: 'Light', dark: 'Dark' } as const;

function ThemeButton() {
  const mode = useStore((s) => s.themeMode);
  const cycle = useStore((s) => s.cycleTheme);
  const Icon = mode === 'light' ? Sun : mode === 'dark' ? Moon : Monitor;
  return (
    <Button variant="ghost" size="icon" className="h-7 w-7" title={`Theme: ${THEME_TITLES[mode]}`} onClick={cycle}>
      <Icon />
    </Button>
  );
}

export function ChatPanel() {
  const vaultPath = useStore((s) => s.vaultPath);
  const messages = useChatStore((s) => s.messages);
  const isStreaming = useChatStore((s) => s.isStreaming);
  const error = useChatStore((s) => s.error);
  const currentText = useChatStore((s) => s.currentTextContent);
  const currentCalls = useChatStore((s) => s.currentToolCalls);
  const conversationId = useChatStore((s) => s.currentConversationId);
  const respondToQuestion = useChatStore((s) => s.respondToQuestion);
  const [metas, setMetas] = useState<ConversationMeta[]>([]);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const autoSave = useTimeout();
  const { set: loadAhead } = useTimeout();
  const savePending = useRef(false);
  const endMarker = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const showMessages = messages.length > 0 || isStreaming;
  const { toEnd, follow } = useFollowEnd(scroller, list, endMarker, showMessages);
  const seen = useRef({ messages, conversationId });

  const reloadHistory = useCallback(async () => {
    const found = await useChatStore.getState().loadConversations();
    setMetas(found);
    // whoever has conversations to reopen uses the chat: its markdown is loaded ahead,
    // and warmed up, so that reopening one draws it at once
    if (found.length) loadAhead(() => void preloadChatMarkdown(), PRELOAD_AFTER_MS);
  }, [loadAhead]);

  useEffect(() => {
    void reloadHistory();
  }, [conversationId, reloadHistory]);

  const saveNow = useCallback(async () => {
    autoSave.clear();
    savePending.current = false;
    await useChatStore.getState().saveCurrentConversation();
    await reloadHistory();
  }, [autoSave, reloadHistory]);

  useEffect(() => {
    if (messages.length === 0) return;
    savePending.current = true;
    autoSave.set(() => void saveNow(), AUTO_SAVE_MS);
  }, [messages, conversationId, autoSave, saveNow]);

  useEffect(() => {
    if (!vaultPath) return;
    void useChatStore.getState().startSession(vaultPath);
    return () => useChatStore.getState().cleanup();
  }, [vaultPath]);

  // before the frame is painted, so that it shows the end, drawn
  useLayoutEffect(() => {
    // a message of the user's own, or another conversation, brings the end back into view
    const before = seen.current;
    const last = messages[messages.length - 1];
    const sent = messages.length > before.messages.length && last?.role === 'user';
    // (a first save gives the open conversation its id: that is no other conversation)
    const opened = conversationId !== before.conversationId && messages[0] !== before.messages[0];
    if (sent || opened || messages.length === 0) follow();
    seen.current = { messages, conversationId };
    toEnd();
    if (scroller.current) drawInView(scroller.current);
  }, [messages, currentText, currentCalls, conversationId, follow, toEnd]);

  const chat = useChatStore.getState;
  const onSend = (text: string, options?: { autoApprove: boolean }) => {
    if (!vaultPath) {
      chat().setError('Please open a vault first');
      return;
    }
    void preloadChatMarkdown();
    void chat().sendMessage(text, options);
  };

  const onSelect = async (id: string) => {
    if (id === chat().currentConversationId) return;
    // the open conversation's pending save must land before it is replaced
    if (savePending.current) await saveNow();
    await chat().loadConversationById(id);
    setChosenId(id);
    await reloadHistory();
  };

  const onRename = async (id: string, title: string) => {
    try {
      // the open conversation's pending save goes first, so it cannot retitle it afterwards
      if (savePending.current && id === chat().currentConversationId) await saveNow();
      await chat().renameConversation(id, title);
      await reloadHistory();
    } catch (err) {
      console.error('Failed to rename conversation:', err);
    }
  };

  const onDelete = async (id: string) => {
    try {
      await deleteConversation(id);
    } catch (err) {
      console.error('Failed to delete conversation:', err);
      return;
    }
    setMetas((list) => list.filter((m) => m.id !== id));
    if (id === chat().currentConversationId) chat().startNewConversation();
  };

  const onNewChat = () => {
    if (chat().messages.length === 0) return;
    autoSave.clear();
    savePending.current = false;
    void chat().saveCurrentConversation().then(reloadHistory);
    chat().startNewConversation();
  };

  const activeId = conversationId ?? chosenId;
  const items: HistoryItem[] = metas.map((m) => ({
    id: m.id,
    title: m.title,
    date: new Date(m.updated_at),
    isActive: m.id === activeId,
  }));
  return (
    <div className="divavodi-container" data-testid="chat-panel">
      <TypeSample />
      <div className="divavodi-header">
        <div className="divavodi-header-title">
          <span className="divavodi-title">AI Assistant</span>
          <span className={isStreaming ? 'divavodi-status busy' : 'divavodi-status ready'}>
            {isStreaming ? 'Processing...' : 'Ready'}
          </span>
        </div>
        <div className="divavodi-header-actions">
          <Button
            variant="ghost"
            size="icon"
            className="h-7 w-7"
            title="New chat"
            disabled={messages.length === 0}
            onClick={onNewChat}
          >
            <Plus />
          </Button>
          <ConversationHistory
            items={items}
            onSelectItem={(id) => void onSelect(id)}
            onRenameItem={(id, title) => void onRename(id, title)}
            onDeleteItem={(id) => void onDelete(id)}
          />
          <ThemeButton />
        </div>
      </div>
      {error && (
        <div className="chat-panel__error" role="alert">
          <span>⚠️</span>
          <span className="chat-panel__error-text">{error}</span>
          <Button variant="ghost" size="icon" className="h-6 w-6" title="Dismiss" onClick={() => chat().setError(null)}>
            <X />
          </Button>
        </div>
      )}
      <div className="divavodi-messages" ref={scroller}>
        {showMessages ? (
          <div className="divavodi-message-list" ref={list}>
            {/* one list keyed by place, so the reply being received becomes the committed one in place
                (keys only match within one array: a sibling outside it would be mounted anew) */}
            {[
              ...messages.map((m, i) => (
                <MessageView key={i} role={m.role} content={m.content} toolCalls={m.toolCalls} />
              )),
              isStreaming && (
                <MessageView
                  key={messages.length}
                  role="assistant"
                  content={currentText}
                  toolCalls={currentCalls}
                  streaming
                  onAnswerQuestion={respondToQuestion}
                />
              ),
            ]}
            <div ref={endMarker} className="divavodi-scroll-marker" />
          </div>
        ) : (
          <div className="divavodi-welcome">
            <div className="divavodi-welcome-title">What can I help you with?</div>
            <QuickActions onAction={(prompt) => onSend(prompt)} disabled={isStreaming || !vaultPath} />
          </div>
        )}
      </div>
      <div className="divavodi-input-container">
        <ChatInput
          onSend={onSend}
          onCancel={() => void chat().cancelChat()}
          isStreaming={isStreaming}
          disabled={!vaultPath}
          placeholder={vaultPath ? 'Ask Claude anything... (@ to mention files)' : 'Open a vault to start chatting...'}
          workspacePath={vaultPath}
        />
      </div>
    </div>
  );
}
