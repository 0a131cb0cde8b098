// The Agents page: the vault's agents from .claude/agents, each with its skills, or the samples.
import { Plus } from 'lucide-react';
import { useEffect } from 'react';
import { useProjectStore } from '../stores/projectStore';
import { useStore } from '../stores/store';
import { AgentCard } from './AgentCard';
import './agentsSkills.css';

export function AgentsPage() {
  const agents = useProjectStore((s) => s.agents);
  const isLoading = useProjectStore((s) => s.isLoading);
  const vaultPath = useStore((s) => s.vaultPath);

  // Each showing, and each change of vault, reads the agents and skills again.
  useEffect(() => {
    if (!vaultPath) return;
    const { loadAgents, loadSkills } = useProjectStore.getState();
    void loadAgents();
    void loadSkills();
  }, [vaultPath]);

  return (
    <div className="pm-agents-page">
      <div className="pm-agents-page__header">
        <h1 className="pm-agents-page__title">Agents</h1>
        <button type="button" className="b3-button">
          <Plus size={16} />
          New Agent
        </button>
      </div>
      {isLoading ? (
        <div className="pm-agents-page__state">Loading agents...</div>
      ) : agents.length === 0 ? (
        <div className="pm-agents-page__state">
          <div>No agents found</div>
          <div className="pm-agents-page__hint">Create agents in .claude/agents/ folder</div>
        </div>
      ) : (
        <div className="pm-agents-page__grid">
          {agents.map((agent) => (
            <AgentCard key={agent.filePath} agent={agent} />
          ))}
        </div>
      )}
    </div>
  );
}
