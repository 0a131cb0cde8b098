// One tool call of a reply: its icon, label and status, and when opened its input and result.
import {
  Bot,
  Check,
  CircleCheckBig,
  FilePenLine,
  FilePlus,
  FileText,
  FolderSearch,
  Globe,
  Link,
  List,
  ListChecks,
  LoaderCircle,
  MessageCircle,
  Search,
  Sparkles,
  Terminal,
  Wrench,
  X,
  type LucideIcon,
} from 'lucide-react';
import { useState } from 'react';
import { DisclosureHeader } from './DisclosureHeader';
import type { ChatToolCall } from './stream';
import { getToolLabel, resultPreview, toolIconKey, type ToolIconKey } from './toolDisplay';

const ICONS: Record<ToolIconKey, LucideIcon> = {
  'file-text': FileText,
  'file-plus': FilePlus,
  'file-pen': FilePenLine,
  terminal: Terminal,
  'folder-search': FolderSearch,
  search: Search,
  list: List,
  bot: Bot,
  globe: Globe,
  link: Link,
  'list-checks': ListChecks,
  'message-circle': MessageCircle,
  'check-circle': CircleCheckBig,
  sparkles: Sparkles,
  wrench: Wrench,
};

export function ToolIcon({ name }: { name: string }) {
  const Icon = ICONS[toolIconKey(name)];
  return <Icon size={16} className="divavodi-tool-icon" />;
}

export function StatusIcon({ status }: { status: string }) {
  const icon =
    status === 'running' ? (
      <LoaderCircle size={14} className="divavodi-spin" />
    ) : status === 'completed' ? (
      <Check size={14} />
    ) : status === 'error' ? (
      <X size={14} />
    ) : null;
  return <span className={`divavodi-tool-status status-${status}`}>{icon}</span>;
}

const hasKeys = (input: unknown) => typeof input === 'object' && input !== null && Object.keys(input).length > 0;

function ResultPreview({ result }: { result: string }) {
  const { lines, more } = resultPreview(result);
  return (
    <div className="divavodi-tool-result">
      {lines.map((line, i) => (
        <div key={i}>{line}</div>
      ))}
      {more > 0 && <div className="divavodi-tool-more">... ({more} more lines)</div>}
    </div>
  );
}

export function SkillCard({ tool }: { tool: ChatToolCall }) {
  const [expanded, setExpanded] = useState(false);
  const skill = typeof tool.input?.skill === 'string' && tool.input.skill ? tool.input.skill : 'skill';
  return (
    <div className="divavodi-tool-call divavodi-tool-skill">
      <DisclosureHeader className="divavodi-tool-header" expanded={expanded} toggle={() => setExpanded((v) => !v)}>
        <Sparkles size={16} className="divavodi-tool-icon" />
        <span className="divavodi-tool-label">Skill</span>
        <StatusIcon status={tool.status} />
      </DisclosureHeader>
      <div className="divavodi-tool-body">
        <pre className="divavodi-tool-input">{JSON.stringify(tool.input, null, 2)}</pre>
        <div className="divavodi-skill-line">
          Execute skill: <span className="divavodi-skill-name">{skill}</span>
        </div>
        {expanded && tool.result && <pre className="divavodi-tool-result">{tool.result}</pre>}
      </div>
    </div>
  );
}

export function ToolCallCard({ tool }: { tool: ChatToolCall }) {
  const [expanded, setExpanded] = useState(false);
  if (tool.name === 'Skill') return <SkillCard tool={tool} />;
  return (
    <div className={`divavodi-tool-call status-${tool.status}`}>
      <DisclosureHeader className="divavodi-tool-header" expanded={expanded} toggle={() => setExpanded((v) => !v)}>
        <ToolIcon name={tool.name} />
        <span className="divavodi-tool-label">{getToolLabel(tool.name, tool.input ?? {})}</span>
        <StatusIcon status={tool.status} />
      </DisclosureHeader>
      {expanded && (
        <div className="divavodi-tool-body">
          {hasKeys(tool.input) && <pre className="divavodi-tool-input">{JSON.stringify(tool.input, null, 2)}</pre>}
          {tool.result ? <ResultPreview result={tool.result} /> : null}
          {tool.error ? <div className="divavodi-tool-error">{tool.error}</div> : null}
        </div>
      )}
    </div>
  );
}
