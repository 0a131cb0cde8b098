// The history button and its menu of stored conversations.
import { FileText, History, Pencil, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Button } from '../components/Button';
import { loadChatMarkdown } from './ChatMarkdown';
import { formatHistoryDate } from './historyDate';

export interface HistoryItem {
  id: string;
  title: string;
  date: Date;
  isActive: boolean;
}

interface ItemProps {
  item: HistoryItem;
  onSelect: () => void;
  onRename: (title: string) => void;
  onDelete: () => void;
}

export function ConversationItem({ item, onSelect, onRename, onDelete }: ItemProps) {
  const [renaming, setRenaming] = useState(false);
  const [draft, setDraft] = useState(item.title);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (renaming) input.current?.select();
  }, [renaming]);
  const commit = () => {
    setRenaming(false);
    const title = draft.trim();
    if (title && title !== item.title) onRename(title);
  };
  return (
    <div
      className={item.isActive ? 'divavodi-history-item active' : 'divavodi-history-item'}
      data-testid="history-item"
    >
      <FileText size={16} className="divavodi-history-icon" />
      <div className="divavodi-history-text" onClick={() => !renaming && onSelect()}>
        {renaming ? (
          <input
            ref={input}
            className="divavodi-history-rename"
            value={draft}
            autoFocus
            onChange={(e) => setDraft(e.target.value)}
            onBlur={commit}
            onClick={(e) => e.stopPropagation()}
            onKeyDown={(e) => {
              if (e.key === 'Enter') commit();
              if (e.key === 'Escape') {
                setDraft(item.title);
                setRenaming(false);
              }
            }}
          />
        ) : (
          <div className="divavodi-history-title">{item.title}</div>
        )}
        <div className="divavodi-history-date">{formatHistoryDate(item.date)}</div>
      </div>
      <div className="divavodi-history-actions">
        <Button
          variant="ghost"
          size="icon"
          className="h-7 w-7"
          title="Rename"
          onClick={() => {
            setDraft(item.title);
            setRenaming(true);
          }}
        >
          <Pencil />
        </Button>
        <Button
          variant="ghost"
          size="icon"
          className="h-7 w-7 divavodi-history-delete"
          title="Delete"
          onClick={onDelete}
        >
          <Trash2 />
        </Button>
      </div>
    </div>
  );
}

interface Props {
  items: HistoryItem[];
  onSelectItem: (id: string) => void;
  onRenameItem: (id: string, title: string) => void;
  onDeleteItem: (id: string) => void;
}

export function ConversationHistory({ items, onSelectItem, onRenameItem, onDeleteItem }: Props) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);
  return (
    <div className="divavodi-history" ref={box}>
      <Button
        variant="ghost"
        size="icon"
        className="h-7 w-7"
        title="Conversation history"
        // a conversation may be about to be reopened: its markdown starts loading now
        onPointerEnter={() => void loadChatMarkdown()}
        onClick={() => {
          void loadChatMarkdown();
          setOpen((v) => !v);
        }}
      >
        <History />
      </Button>
      {open && (
        <div className="divavodi-history-menu">
          <div className="divavodi-history-heading">Conversations</div>
          <div className="divavodi-history-list">
            {items.length === 0 ? (
              <div className="divavodi-history-empty">No conversations yet</div>
            ) : (
              items.map((item) => (
                <ConversationItem
                  key={item.id}
                  item={item}
                  onSelect={() => {
                    onSelectItem(item.id);
                    setOpen(false);
                  }}
                  onRename={(title) => onRenameItem(item.id, title)}
                  onDelete={() => onDeleteItem(item.id)}
                />
              ))
            )}
          </div>
        </div>
      )}
    </div>
  );
}
