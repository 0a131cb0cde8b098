import { describe, expect, it } from 'vitest';
import { availableSkills, equippedSkills, formatSkillName, promptPreview } from './agentSkills';
import { sampleAgents, sampleSkills } from './samples';

describe('skills of an agent', () => {
  it.each([
    ['dev-agent', ['Frontend Development', 'Backend Development'], ['Test Writing']],
    ['pm-agent', ['Brainstorming'], ['Documentation Writing']],
    ['qa-agent', ['Test Writing'], ['Frontend Development', 'Backend Development']],
  ])('%s has its equipped and available skills in the store order', (id, equipped, available) => {
    const agent = sampleAgents.find((a) => a.id === id)!;
    expect(equippedSkills(agent, sampleSkills).map((s) => s.name)).toEqual(equipped);
    expect(availableSkills(agent, sampleSkills).map((s) => s.name)).toEqual(available);
  });

  it('does not count equipped ids that match no skill', () => {
    const agent = { ...sampleAgents[0], equippedSkills: ['testing', 'gone', 'coding-backend'] };
    expect(equippedSkills(agent, sampleSkills).map((s) => s.id)).toEqual(['coding-backend', 'testing']);
  });
});

describe('promptPreview', () => {
  it.each([
    ['150 characters whole', 'a'.repeat(150), 'a'.repeat(150)],
    ['151 cut to 150 and "..."', 'a'.repeat(151), `${'a'.repeat(150)}...`],
    ['emoji counted as one each', '😀'.repeat(150), '😀'.repeat(150)],
    ['an emoji at the cut kept whole', `${'a'.repeat(149)}😀😀`, `${'a'.repeat(149)}😀...`],
    ['empty', '', ''],
  ])('%s', (_name, prompt, shown) => {
    expect(promptPreview(prompt)).toBe(shown);
  });
});

describe('formatSkillName', () => {
  it.each([
    ['code-review', 'Code Review'],
    ['review', 'Review'],
    ['a--b', 'A  B'],
    ['snake_case-x', 'Snake_case X'],
    ['mixedCase-API', 'MixedCase API'],
    ['-lead', ' Lead'],
    ['ébauche-ñu', 'Ébauche Ñu'],
    ['', ''],
  ])('%j -> %j', (slug, name) => {
    expect(formatSkillName(slug)).toBe(name);
  });
});
