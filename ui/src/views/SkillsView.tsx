// The Skills page: the skills installed for the tool in ~/.claude, as the skills index names them.
import { Star } from 'lucide-react';
import { useEffect, useState } from 'react';
import { formatSkillName } from '../projects/agentSkills';
import { getSkills } from '../services/commands';
import './agentsSkills.css';

const INDEX_FILE = '~/.claude/norvu-skills.md';

export function SkillsView() {
  const [skills, setSkills] = useState<string[]>([]);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let shown = true;
    getSkills()
      .then(
        (names) => shown && setSkills(names),
        () => shown && setSkills([]),
      )
      .finally(() => shown && setLoading(false));
    return () => {
      shown = false;
    };
  }, []);

  return (
    <div className="skills-view">
      <h1 className="skills-view__title">Skills</h1>
      <p className="skills-view__source">
        Loaded from <code>{INDEX_FILE}</code>
      </p>
      {loading ? (
        <div className="skills-view__state">Loading...</div>
      ) : skills.length === 0 ? (
        <div className="skills-view__state">
          No skills found. Install skills via <code>{INDEX_FILE}</code>.
        </div>
      ) : (
        <ul className="skills-view__list">
          {skills.map((name, index) => (
            <li key={`${index}-${name}`} className="skills-view__item">
              <Star size={16} className="skills-view__item-icon" />
              <span className="skills-view__item-name">{formatSkillName(name)}</span>
              <span className="skills-view__item-slug">{name}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
