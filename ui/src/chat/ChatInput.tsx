// The input: a growing text field with "@" mentions, the pickers, the approval switch and Send or Stop.
import { Send, Square } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import { Button } from '../components/Button';
import { useChatStore } from '../stores/chatStore';
import { draggedHeight, readInputHeight, storeInputHeight, textFieldHeight } from './inputHeight';
import { MentionDropdown } from './MentionDropdown';
import { findMention, insertMention, mentionChips } from './mentions';

export const modelOptions = [
  { id: 'claude-sonnet', label: 'Claude Sonnet' },
  { id: 'claude-opus', label: 'Claude Opus' },
  { id: 'claude-haiku', label: 'Claude Haiku' },
];

export const thinkingOptions = [
  { id: 'none', label: 'Off', budget: 0 },
  { id: 'low', label: 'Low', budget: 1024 },
  { id: 'normal', label: 'Normal', budget: 4096 },
  { id: 'high', label: 'High', budget: 16000 },
  { id: 'max', label: 'Max', budget: 32000 },
];

/** Tracks the mention being typed; `handleInput` runs after every change of the text. */
export function useMentionInput() {
  const [active, setActive] = useState(false);
  const [query, setQuery] = useState('');
  const start = useRef(-1);
  const handleInput = useCallback((text: string, caret: number) => {
    const found = findMention(text, caret);
    start.current = found ? found.start : -1;
    setActive(!!found);
    setQuery(found ? found.query : '');
  }, []);
  const getMentionStartIndex = useCallback(() => start.current, []);
  return { active, setActive, query, setQuery, handleInput, getMentionStartIndex };
}

function Picker<T extends { id: string; label: string }>(props: {
  options: T[];
  value: string;
  onChange: (id: string) => void;
  prefix?: string;
  testId: string;
}) {
  const [open, setOpen] = useState(false);
  const current = props.options.find((o) => o.id === props.value);
  return (
    <div
      className="divavodi-picker"
      data-testid={props.testId}
      onMouseEnter={() => setOpen(true)}
      onMouseLeave={() => setOpen(false)}
    >
      <button type="button" className="divavodi-picker-button">
        {props.prefix && <span className="divavodi-picker-prefix">{props.prefix}</span>}
        {current?.label}
      </button>
      {open && (
        <div className="divavodi-picker-menu">
          {props.options.map((o) => (
            <button
              type="button"
              key={o.id}
              className={o.id === props.value ? 'divavodi-picker-item current' : 'divavodi-picker-item'}
              onClick={() => {
                props.onChange(o.id);
                setOpen(false);
              }}
            >
              {o.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

interface Props {
  onSend: (text: string, options: { autoApprove: boolean }) => void;
  onCancel: () => void;
  isStreaming: boolean;
  disabled: boolean;
  placeholder: string;
  workspacePath: string | null;
}

export function ChatInput({ onSend, onCancel, isStreaming, disabled, placeholder, workspacePath }: Props) {
  const [text, setText] = useState('');
  const [height, setHeight] = useState(readInputHeight);
  const [dragging, setDragging] = useState(false);
  const [model, setModel] = useState('claude-sonnet');
  const [thinking, setThinking] = useState('normal');
  const autoApprove = useChatStore((s) => s.autoApprove);
  const setAutoApprove = useChatStore((s) => s.setAutoApprove);
  const mention = useMentionInput();
  const field = useRef<HTMLTextAreaElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  const caretAfter = useRef<number | null>(null);
  const dragStartY = useRef(0);

  useEffect(() => field.current?.focus(), []);

  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${textFieldHeight(el.scrollHeight, height)}px`;
    if (caretAfter.current !== null) {
      el.setSelectionRange(caretAfter.current, caretAfter.current);
      el.focus();
      caretAfter.current = null;
    }
  }, [text, height]);

  useEffect(() => {
    if (!dragging) return;
    const startHeight = height;
    const startY = dragStartY.current;
    let latest = height;
    const onMove = (e: MouseEvent) => {
      latest = draggedHeight(startHeight, startY, e.clientY);
      setHeight(latest);
    };
    const onUp = () => {
      setDragging(false);
      storeInputHeight(latest);
    };
    document.addEventListener('mousemove', onMove);
    document.addEventListener('mouseup', onUp);
    return () => {
      document.removeEventListener('mousemove', onMove);
      document.removeEventListener('mouseup', onUp);
    };
    // the drag starts from the height it had when pressed
  }, [dragging]); // eslint-disable-line react-hooks/exhaustive-deps

  const startDrag = (e: ReactMouseEvent) => {
    e.preventDefault();
    dragStartY.current = e.clientY;
    setDragging(true);
  };

  const canSend = text.trim() !== '' && !isStreaming && !disabled;
  const send = () => {
    if (!canSend) return;
    onSend(text.trim(), { autoApprove });
    setText('');
    mention.setActive(false);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (mention.active && ['ArrowDown', 'ArrowUp', 'Enter', 'Tab', 'Escape'].includes(e.key)) return;
    // Enter that ends an input-method composition belongs to the composition
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      send();
    } else if (e.key === 'Escape' && isStreaming) {
      onCancel();
    }
  };

  const onAttachFile = (path: string) => {
    const start = mention.getMentionStartIndex();
    const el = field.current;
    if (start < 0 || !el) return;
    const next = insertMention(text, start, el.selectionStart ?? text.length, path);
    mention.setActive(false);
    caretAfter.current = next.caret;
    setText(next.text);
  };

  return (
    <div className="divavodi-input-area">
      <MentionDropdown
        workspacePath={workspacePath}
        onAttachFile={onAttachFile}
        isVisible={mention.active}
        setIsVisible={mention.setActive}
        mentionQuery={mention.query}
        setMentionQuery={mention.setQuery}
      />
      <div className="divavodi-input-wrapper" style={{ minHeight: height }}>
        <div
          className={dragging ? 'divavodi-resize-handle dragging' : 'divavodi-resize-handle'}
          title="Drag to resize input area"
          onMouseDown={startDrag}
        />
        <div className="divavodi-input-field">
          <div className="divavodi-mention-layer" ref={layer} aria-hidden="true">
            {mentionChips(text).map((part, i) =>
              part.mention ? (
                <span key={i} className="divavodi-mention-chip">
                  {part.text}
                </span>
              ) : (
                <span key={i}>{part.text}</span>
              ),
            )}{' '}
          </div>
          <textarea
            ref={field}
            className="divavodi-textarea"
            value={text}
            placeholder={placeholder}
            disabled={disabled}
            rows={1}
            onChange={(e) => {
              setText(e.target.value);
              mention.handleInput(e.target.value, e.target.selectionStart ?? e.target.value.length);
            }}
            onScroll={(e) => {
              if (layer.current) layer.current.scrollTop = e.currentTarget.scrollTop;
            }}
            onKeyDown={onKeyDown}
          />
        </div>
        <div className="divavodi-toolbar">
          <Picker testId="model-picker" options={modelOptions} value={model} onChange={setModel} />
          <Picker
            testId="thinking-picker"
            options={thinkingOptions}
            value={thinking}
            onChange={setThinking}
            prefix="Think"
          />
          <label className="divavodi-approval">
            <button
              type="button"
              role="switch"
              aria-checked={autoApprove}
              className={autoApprove ? 'divavodi-switch on' : 'divavodi-switch'}
              onClick={() => setAutoApprove(!autoApprove)}
            >
              <span className="divavodi-switch-knob" />
            </button>
            <span>{autoApprove ? 'Auto' : 'Ask'}</span>
          </label>
          <span className="divavodi-hint">
            <kbd>@</kbd> files
          </span>
          {isStreaming ? (
            <Button variant="destructive" size="sm" className="ml-auto h-7 px-2" title="Stop (Esc)" onClick={onCancel}>
              <Square />
            </Button>
          ) : (
            <Button
              variant="default"
              size="sm"
              className="ml-auto h-7 px-2"
              title="Send (Enter)"
              disabled={!canSend}
              onClick={send}
            >
              <Send />
            </Button>
          )}
        </div>
      </div>
    </div>
  );
}
