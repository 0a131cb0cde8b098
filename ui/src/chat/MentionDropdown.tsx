// The list of vault entries offered while an "@" mention is typed.
import { Bot, File, Folder } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useLatest } from '../lib/lifetime';
import { searchFiles } from '../services/commands';
import { AGENTS_PREFIX, agentCandidates, mentionCandidates, type MentionCandidate } from './mentions';

export async function searchMentionCandidates(vault: string | null, query: string): Promise<MentionCandidate[]> {
  if (!vault) return [];
  try {
    return mentionCandidates(await searchFiles(vault, query, 30), vault, query);
  } catch (error) {
    console.error('Failed to search files:', error);
    return [];
  }
}

interface Props {
  workspacePath: string | null;
  onAttachFile: (path: string) => void;
  isVisible: boolean;
  setIsVisible: (v: boolean) => void;
  mentionQuery: string;
  setMentionQuery: (q: string) => void;
}

export function MentionDropdown({
  workspacePath,
  onAttachFile,
  isVisible,
  setIsVisible,
  mentionQuery,
  setMentionQuery,
}: Props) {
  const [entries, setEntries] = useState<MentionCandidate[]>([]);
  const [highlight, setHighlight] = useState(0);

  useEffect(() => {
    if (!isVisible || !workspacePath) return;
    let live = true;
    setHighlight(0);
    if (mentionQuery.startsWith(AGENTS_PREFIX)) setEntries(agentCandidates(mentionQuery));
    else void searchMentionCandidates(workspacePath, mentionQuery).then((list) => live && setEntries(list));
    return () => {
      live = false;
    };
  }, [isVisible, workspacePath, mentionQuery]);

  const choose = (entry: MentionCandidate | undefined) => {
    if (!entry) return;
    setIsVisible(false);
    setMentionQuery('');
    onAttachFile(entry.path);
  };
  const state = useLatest({ entries, highlight, choose });

  useEffect(() => {
    if (!isVisible) return;
    const onKey = (e: KeyboardEvent) => {
      const { entries: list, highlight: at, choose: pick } = state.current;
      const keys = ['ArrowDown', 'ArrowUp', 'Enter', 'Tab', 'Escape'];
      if (!keys.includes(e.key)) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.key === 'ArrowDown') setHighlight(Math.min(at + 1, Math.max(0, list.length - 1)));
      else if (e.key === 'ArrowUp') setHighlight(Math.max(at - 1, 0));
      else if (e.key === 'Escape') setIsVisible(false);
      else pick(list[at]);
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [isVisible, setIsVisible, state]);

  if (!isVisible || !workspacePath || entries.length === 0) return null;
  return (
    <div className="divavodi-mention-dropdown" role="listbox">
      {entries.map((entry, i) => (
        <div
          key={`${entry.type}:${entry.path}`}
          role="option"
          aria-selected={i === highlight}
          className={i === highlight ? 'divavodi-mention-item highlighted' : 'divavodi-mention-item'}
          onMouseEnter={() => setHighlight(i)}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => choose(entry)}
        >
          {entry.type === 'agent' ? (
            <Bot size={14} />
          ) : entry.type === 'folder' ? (
            <Folder size={14} />
          ) : (
            <File size={14} />
          )}
          <div className="divavodi-mention-text">
            <div className="divavodi-mention-name">{entry.name}</div>
            {entry.description !== entry.name && (
              <div className="divavodi-mention-description">{entry.description}</div>
            )}
          </div>
        </div>
      ))}
    </div>
  );
}
