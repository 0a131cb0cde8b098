// Inbox: capture a thought with #tags, then clarify, schedule, shelve or delete what came in.
import { memo, useEffect, useRef, useState, type FormEvent, type MouseEvent, type ReactNode } from 'react';
import { CircleQuestionMark, Clock, Inbox, Send, SquareCheckBig, Trash2 } from 'lucide-react';
import './tasks.css';
import { TagList } from './badges';
import { loggedByStore, useGtdStore } from './gtdStore';
import { errorText } from '../services/errors';
import { generateGtdItemId, statusInfo, type GtdItem, type ItemStatus } from './model';
import { useLoadOnShow } from './useLoadOnShow';
import { useProgressiveList } from './useProgressiveList';
import { parseCapture, previewText } from './viewRules';
import { EmptyState } from './viewParts';

function Action({ title, onClick, children }: { title: string; onClick: () => void; children: ReactNode }) {
  const act = (e: MouseEvent) => {
    e.stopPropagation();
    onClick();
  };
  return (
    <button type="button" className="inbox-view__action" title={title} onClick={act}>
      {children}
    </button>
  );
}

export const InboxItem = memo(function InboxItem({ item }: { item: GtdItem }) {
  const set = (status: ItemStatus) => () => useGtdStore.getState().setStatus(item.id, status).catch(loggedByStore);
  return (
    <div className="inbox-view__item gtd-card" onClick={() => useGtdStore.getState().setEditingItem(item.id)}>
      <div className="inbox-view__item-content">
        <div className="inbox-view__item-title">{item.title}</div>
        {item.description && <div className="inbox-view__item-description">{previewText(item.description)}</div>}
        <TagList tags={item.tags} />
      </div>
      <div className="inbox-view__actions">
        <Action title="Needs clarification" onClick={set('clarify')}>
          <CircleQuestionMark size={16} />
        </Action>
        <Action title="Ready to work on" onClick={set('ready')}>
          <SquareCheckBig size={16} />
        </Action>
        <Action title="Move to someday" onClick={set('someday')}>
          <Clock size={16} />
        </Action>
        <Action title="Delete" onClick={() => void useGtdStore.getState().deleteItem(item.id)}>
          <Trash2 size={16} />
        </Action>
      </div>
    </div>
  );
});

function Section({ status, title, items }: { status: ItemStatus; title: string; items: GtdItem[] }) {
  const { shown, sentinel } = useProgressiveList(items);
  if (items.length === 0) return null;
  return (
    <section className="inbox-view__section">
      <h2 className="inbox-view__section-title">
        <span className="inbox-view__dot" style={{ background: statusInfo(status).color }} />
        {title} ({items.length})
      </h2>
      {shown.map((item) => (
        <InboxItem key={item.id} item={item} />
      ))}
      {sentinel && <div ref={sentinel} className="gtd-list-more" />}
    </section>
  );
}

// Without a vault the lists are the samples, read again at every show: a capture would vanish.
export const NEEDS_VAULT = 'Open a vault to capture tasks: they are kept as files in the vault.';

export const notCaptured = (error: unknown) => `The task was not captured: ${errorText(error)}`;

export function InboxView() {
  useLoadOnShow();
  const [text, setText] = useState('');
  const [refused, setRefused] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const items = useGtdStore((s) => s.items);
  const isLoading = useGtdStore((s) => s.isLoading);
  const inVault = useGtdStore((s) => !!s.vaultPath && !s.useMockData);
  const fresh = items.filter((i) => i.status === 'inbox');
  const unclear = items.filter((i) => i.status === 'clarify');
  const count = fresh.length + unclear.length;

  useEffect(() => input.current?.focus(), []);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!text.trim()) return;
    if (!inVault) {
      setRefused(true);
      return;
    }
    const { title, tags } = parseCapture(text);
    const captured = text;
    const id = generateGtdItemId('item');
    setText('');
    setFailure(null);
    useGtdStore
      .getState()
      .createItem({ id, title, tags, status: 'inbox' })
      .catch((error) => {
        // written nowhere, it would vanish at the next show: out of the list, its text back in the field
        useGtdStore.getState().deleteItem(id).catch(loggedByStore);
        setText((now) => (now.trim() ? now : captured));
        setFailure(notCaptured(error));
      });
  };

  return (
    <div className="inbox-view" aria-busy={isLoading}>
      <header className="gtd-view-header">
        <h1>Inbox</h1>
        <span className="inbox-view__count">{count} items</span>
      </header>
      <form className="inbox-view__capture" onSubmit={submit}>
        <input
          ref={input}
          className="pm-input inbox-view__capture-input"
          placeholder="What's on your mind? Use #tags to categorize..."
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setRefused(false);
            setFailure(null);
          }}
        />
        <button type="submit" className="inbox-view__send" aria-label="Capture" disabled={!text.trim()}>
          <Send size={18} />
        </button>
      </form>
      {refused && !inVault && (
        <p className="inbox-view__notice" role="alert">
          {NEEDS_VAULT}
        </p>
      )}
      {failure && (
        <p className="inbox-view__notice" role="alert">
          {failure}
        </p>
      )}
      {count === 0 ? (
        <EmptyState
          icon={<Inbox size={48} />}
          title="Inbox Zero"
          text="You're all caught up! Capture new thoughts above."
        />
      ) : (
        <>
          <Section status="inbox" title="New" items={fresh} />
          <Section status="clarify" title="Needs Clarification" items={unclear} />
        </>
      )}
    </div>
  );
}
