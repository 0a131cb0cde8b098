// One agent: its avatar, the skills it has and may take, its allowed skill types and the start of its prompt.
import { availableSkills, equippedSkills, promptPreview } from '../projects/agentSkills';
import type { Agent } from '../projects/records';
import { useProjectStore } from '../stores/projectStore';

export function AgentCard({ agent }: { agent: Agent }) {
  const skills = useProjectStore((s) => s.skills);
  const equipped = equippedSkills(agent, skills);
  const available = availableSkills(agent, skills);

  return (
    <div className="pm-agent-card" data-testid="agent-card">
      <div className="pm-agent-card__header">
        <div className="pm-agent-card__avatar">{agent.avatar}</div>
        <div className="pm-agent-card__identity">
          <div className="pm-agent-card__name">{agent.name}</div>
          <div className="pm-agent-card__role">{agent.role}</div>
        </div>
      </div>

      <div className="pm-agent-card__section">
        <div className="pm-agent-card__section-title">Equipped Skills ({equipped.length})</div>
        <div className="pm-agent-card__badges">
          {equipped.length === 0 ? (
            <span className="pm-agent-card__empty">No skills equipped</span>
          ) : (
            equipped.map((skill) => (
              <span key={skill.filePath} className="pm-skill-badge pm-skill-badge--equipped">
                {skill.name}
              </span>
            ))
          )}
        </div>
      </div>

      <div className="pm-agent-card__section">
        <div className="pm-agent-card__section-title">Available Skills ({available.length})</div>
        <div className="pm-agent-card__badges">
          {available.length === 0 ? (
            <span className="pm-agent-card__empty">No more skills available</span>
          ) : (
            available.map((skill) => (
              <span key={skill.filePath} className="pm-skill-badge">
                {skill.name}
                <button type="button" className="pm-skill-badge__add" title="Equip skill">
                  +
                </button>
              </span>
            ))
          )}
        </div>
      </div>

      <div className="pm-agent-card__section">
        <div className="pm-agent-card__section-title">Allowed Skill Types</div>
        <div className="pm-agent-card__badges">
          {agent.allowedSkillTypes.map((type, index) => (
            <span key={`${index}-${type}`} className="pm-type-badge">
              {type}
            </span>
          ))}
        </div>
      </div>

      {agent.systemPrompt !== '' && (
        <div className="pm-agent-card__section">
          <div className="pm-agent-card__section-title">System Prompt</div>
          <div className="pm-agent-card__prompt">{promptPreview(agent.systemPrompt)}</div>
        </div>
      )}
    </div>
  );
}
