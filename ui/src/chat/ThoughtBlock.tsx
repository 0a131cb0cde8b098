// The tool calls of one reply under a "Thought" header with their progress.
import { ChevronRight, CircleCheckBig, CircleX, LoaderCircle } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { ChatToolCall } from './stream';
import { formatElapsed, getToolSummary } from './toolDisplay';
import { DisclosureHeader } from './DisclosureHeader';
import { ToolCallCard } from './ToolCallCard';

/** Whole seconds since `running` last became true; 0 while it is false. */
export function useElapsed(running: boolean): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    setSeconds(0);
    if (!running) return;
    const started = Date.now();
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return seconds;
}

export function ThoughtBlock({ toolCalls, isStreaming = false }: { toolCalls: ChatToolCall[]; isStreaming?: boolean }) {
  const [expanded, setExpanded] = useState(true);
  const elapsed = useElapsed(isStreaming);
  const listed = toolCalls.filter((c) => c.name !== 'AskUserQuestion');
  if (listed.length === 0) return null;
  const completed = listed.filter((c) => c.status === 'completed').length;
  const total = listed.length;
  const hasError = listed.some((c) => c.status === 'error');
  const done = listed.every((c) => c.status === 'completed' || c.status === 'error') && !isStreaming;
  const running = !done ? listed.find((c) => c.status === 'running') : undefined;
  const classes = ['divavodi-thinking-block', done && 'done', hasError && 'has-error'].filter(Boolean).join(' ');
  const toggle = () => setExpanded((v) => !v);
  return (
    <div className={classes}>
      <DisclosureHeader className="divavodi-thinking-header" expanded={expanded} toggle={toggle}>
        <ChevronRight size={14} className={expanded ? 'divavodi-chevron open' : 'divavodi-chevron'} />
        <span className="divavodi-thinking-label">Thought</span>
        <span className="divavodi-thinking-status">
          {done ? (
            hasError ? (
              <CircleX size={14} />
            ) : (
              <CircleCheckBig size={14} />
            )
          ) : (
            <>
              <LoaderCircle size={14} className="divavodi-spin" />
              <span className="divavodi-thinking-count">
                {completed}/{total}
              </span>
              {elapsed > 0 && <span className="divavodi-thinking-time">{formatElapsed(elapsed)}</span>}
            </>
          )}
        </span>
        {running && (
          <span className="divavodi-thinking-current">
            {running.name}: {getToolSummary(running)}
          </span>
        )}
      </DisclosureHeader>
      {expanded && (
        <div className="divavodi-thinking-content">
          {listed.map((tool) => (
            <ToolCallCard key={tool.id} tool={tool} />
          ))}
          {done &&
            (hasError ? (
              <div className="divavodi-thinking-done has-error">
                <CircleX size={14} /> Completed with errors
              </div>
            ) : (
              <div className="divavodi-thinking-done">
                <CircleCheckBig size={14} /> Done
              </div>
            ))}
        </div>
      )}
    </div>
  );
}
