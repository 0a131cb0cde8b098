// What the agent cards and the skills list derive from their records: skill lists, prompt preview, display names.
import type { Agent, Skill } from './records';

export const PROMPT_PREVIEW_LENGTH = 150;

/** The store's skills the agent has, in the store's order; unknown ids drop out. */
export function equippedSkills(agent: Agent, skills: Skill[]): Skill[] {
  const ids = new Set(agent.equippedSkills);
  return skills.filter((skill) => ids.has(skill.id));
}

/** The store's skills of an allowed type that the agent does not have yet. */
export function availableSkills(agent: Agent, skills: Skill[]): Skill[] {
  const equipped = new Set(agent.equippedSkills);
  const types = new Set(agent.allowedSkillTypes);
  return skills.filter((skill) => types.has(skill.type) && !equipped.has(skill.id));
}

// Counted in code points, so an emoji is never cut in half.
export function promptPreview(prompt: string): string {
  const points = Array.from(prompt);
  if (points.length <= PROMPT_PREVIEW_LENGTH) return prompt;
  return `${points.slice(0, PROMPT_PREVIEW_LENGTH).join('')}...`;
}

/** code-review -> Code Review: each "-" becomes a blank and each part's first character a capital. */
export function formatSkillName(slug: string): string {
  return slug
    .split('-')
    .map((part) => {
      const [first = '', ...rest] = Array.from(part);
      return first.toUpperCase() + rest.join('');
    })
    .join(' ');
}
