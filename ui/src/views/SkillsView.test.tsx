import { act, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { FakeBridge } from '../test/fakeBridge';
import { setupHarness } from '../test/harness';
import { SkillsView } from './SkillsView';

let bridge: FakeBridge;
const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

beforeEach(() => {
  bridge = setupHarness();
});

describe('SkillsView', () => {
  it('lists the names from get_skills with their display names, in order', async () => {
    bridge.on('get_skills', () => ['note-to-tasks', 'daily-review']);
    const { container } = render(<SkillsView />);
    expect(screen.getByText('Loading...')).toBeTruthy();
    await flush();
    const rows = [...container.querySelectorAll('.skills-view__item')].map((row) => [
      row.querySelector('.skills-view__item-name')!.textContent,
      row.querySelector('.skills-view__item-slug')!.textContent,
    ]);
    expect(rows).toEqual([
      ['Note To Tasks', 'note-to-tasks'],
      ['Daily Review', 'daily-review'],
    ]);
    expect(container.querySelector('.skills-view__source')!.textContent).toBe('Loaded from ~/.claude/norvu-skills.md');
    expect(bridge.callsOf('get_skills')).toEqual([{ cmd: 'get_skills', args: {} }]);
  });

  it.each([
    ['an empty list', () => []],
    [
      'a failure',
      () => {
        throw 'boom';
      },
    ],
  ])('shows the install hint after %s', async (_name, answer) => {
    bridge.on('get_skills', answer);
    const { container } = render(<SkillsView />);
    await flush();
    expect(screen.queryByText('Loading...')).toBeNull();
    expect(container.querySelector('.skills-view__state')!.textContent).toBe(
      'No skills found. Install skills via ~/.claude/norvu-skills.md.',
    );
  });
});
