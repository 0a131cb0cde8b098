// The welcome screen's preset prompts.
import { Button } from '../components/Button';

export const quickActionPrompts = [
  { icon: '📁', label: 'List Files', prompt: 'List all files in the current directory' },
  { icon: '🌳', label: 'Project Structure', prompt: 'Show me the project structure' },
  { icon: '📝', label: 'Find TODOs', prompt: 'Find all TODO comments in the codebase' },
  { icon: '🔄', label: 'Git Status', prompt: 'Run git status' },
  { icon: '📖', label: 'Read File', prompt: 'Read the contents of ' },
  { icon: '🔍', label: 'Search Code', prompt: 'Search for ' },
] as const;

export function QuickActions({ onAction, disabled }: { onAction: (prompt: string) => void; disabled: boolean }) {
  return (
    <div className="divavodi-quick-actions">
      <div className="divavodi-quick-actions-title">Quick Actions</div>
      {quickActionPrompts.map((a) => (
        <Button
          key={a.label}
          variant="outline"
          size="sm"
          className="divavodi-quick-action"
          title={a.prompt}
          disabled={disabled}
          onClick={() => onAction(a.prompt)}
        >
          <span>{a.icon}</span>
          <span>{a.label}</span>
        </Button>
      ))}
    </div>
  );
}
