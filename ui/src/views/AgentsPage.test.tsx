import { act, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { useProjectStore } from '../stores/projectStore';
import { useStore } from '../stores/store';
import type { FakeBridge } from '../test/fakeBridge';
import { setupHarness } from '../test/harness';
import { memoryVault } from '../test/memoryVault';
import { AgentsPage } from './AgentsPage';

let bridge: FakeBridge;
const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

beforeEach(() => {
  bridge = setupHarness();
});

const cards = () => screen.queryAllByTestId('agent-card');
const card = (name: string) => cards().find((c) => within(c).queryByText(name))!;
const text = (el: HTMLElement) => el.textContent?.replace(/\s+/g, ' ');

describe('AgentsPage', () => {
  it('without a vault shows the three sample agents and reads nothing', () => {
    render(<AgentsPage />);
    expect(screen.getByRole('heading', { name: 'Agents' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'New Agent' })).toBeTruthy();
    expect(cards()).toHaveLength(3);
    const dev = card('Dev Agent');
    expect(within(dev).getByText('Equipped Skills (2)')).toBeTruthy();
    expect(within(dev).getByText('Available Skills (1)')).toBeTruthy();
    expect(within(dev).getByTitle('Equip skill').parentElement!.textContent).toBe('Test Writing+');
    expect(text(card('QA Agent'))).toContain('Available Skills (2)Frontend Development+Backend Development+');
    expect(text(card('PM Agent'))).toContain('Available Skills (1)Documentation Writing+');
    expect(screen.queryByText('System Prompt')).toBeNull();
    expect(bridge.calls).toHaveLength(0);
  });

  it('with a vault shows its agents, their skills and the start of each prompt', async () => {
    useStore.setState({ vaultPath: '/v' });
    memoryVault(bridge, {
      '/v/.claude/agents/a.md': `---\nname: true\nequipped-skills: [lint, missing]\nallowed-skill-types: [coding]\n---\n\n${'p'.repeat(151)}`,
      '/v/.claude/agents/b.md': `---\nid: a\nname: Exact\n---\n\n${'q'.repeat(150)}`,
      '/v/.claude/skills/lint.md': '---\ntype: coding\n---\n\n# Lint Code',
      '/v/.claude/skills/build/SKILL.md': '---\ntype: coding\nname: Build\n---\n\n',
    });
    render(<AgentsPage />);
    await waitFor(() => expect(cards()).toHaveLength(2));
    const first = card('true');
    expect(within(first).getByText('Equipped Skills (1)')).toBeTruthy();
    expect(within(first).getByText('Lint Code')).toBeTruthy();
    expect(within(first).getByText('Available Skills (1)')).toBeTruthy();
    expect(within(first).getByText(`${'p'.repeat(150)}...`)).toBeTruthy();
    expect(within(first).getByText('🤖')).toBeTruthy();
    const second = card('Exact');
    expect(within(second).getByText('q'.repeat(150))).toBeTruthy();
    expect(within(second).getByText('No skills equipped')).toBeTruthy();
    expect(within(second).getByText('No more skills available')).toBeTruthy();
  });

  it('shows the loading text until the first load ends, and the empty text without agents', async () => {
    useStore.setState({ vaultPath: '/v' });
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    bridge.on('read_directory', async () => {
      await gate;
      throw 'Failed to read directory: No such file or directory (os error 2)';
    });
    render(<AgentsPage />);
    expect(screen.getByText('Loading agents...')).toBeTruthy();
    release();
    await flush();
    expect(screen.queryByText('Loading agents...')).toBeNull();
    expect(cards()).toHaveLength(3);

    act(() => useProjectStore.setState({ agents: [] }));
    expect(screen.getByText('No agents found')).toBeTruthy();
    expect(screen.getByText('Create agents in .claude/agents/ folder')).toBeTruthy();
  });

  it('loads again when the vault changes', async () => {
    useStore.setState({ vaultPath: '/v' });
    memoryVault(bridge, {
      '/v/.claude/agents/one.md': '---\nname: One\n---\n',
      '/w/.claude/agents/two.md': '---\nname: Two\n---\n',
    });
    render(<AgentsPage />);
    expect(await screen.findByText('One')).toBeTruthy();
    act(() => useStore.setState({ vaultPath: '/w' }));
    expect(await screen.findByText('Two')).toBeTruthy();
    expect(screen.queryByText('One')).toBeNull();
  });
});
