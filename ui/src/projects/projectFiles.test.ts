import { beforeEach, describe, expect, it } from 'vitest';
import { setupHarness } from '../test/harness';
import { memoryVault } from '../test/memoryVault';
import type { FakeBridge } from '../test/fakeBridge';
import {
  deleteEpic,
  deleteStory,
  loadAgentsFromFiles,
  loadProjectsFromFiles,
  loadSkillsFromFiles,
  saveEpic,
  saveStory,
  saveTask,
  saveTaskStatus,
} from './projectFiles';
import type { Epic, Story, Task } from './records';

const V = '/v';
let bridge: FakeBridge;

beforeEach(() => {
  bridge = setupHarness();
});

const file = (front: string[], body = '') => `---\n${front.join('\n')}\n---\n\n${body}`;

describe('loading a plan', () => {
  it('reads epics, their stories and the tasks that name them, passing over task-item files', async () => {
    const vault = memoryVault(bridge, {
      '/v/projects/e1/epic.md': file(['id: e1', 'title: First', 'tags: [a, b]'], 'About e1'),
      '/v/projects/e1/stories/s1.md': file(['id: s1', 'title: Story', 'status: ready']),
      '/v/projects/e1/tasks/t1.md': file(['id: t1', 'title: Task', 'parent: s1', 'acceptance-criteria:', '  - works']),
      '/v/projects/e1/tasks/t2.md': file(['id: t2', 'parent: nobody']),
      '/v/projects/e1/tasks/notes.txt': 'not a task',
      '/v/projects/Garden/Plant roses.md': file(['type: task', 'title: Plant roses']),
      '/v/projects/Loose item.md': file(['type: project', 'title: Loose']),
    });
    const epics = await loadProjectsFromFiles(V);

    expect(epics).toHaveLength(1);
    const [epic] = epics;
    expect(epic).toMatchObject({
      id: 'e1',
      type: 'epic',
      title: 'First',
      description: 'About e1',
      status: 'draft',
      priority: 'medium',
      tags: ['a', 'b'],
      filePath: 'projects/e1/epic.md',
    });
    expect(epic.stories.map((s) => [s.id, s.parentId, s.status, s.tasks.map((t) => t.id)])).toEqual([
      ['s1', 'e1', 'ready', ['t1']],
    ]);
    expect(epic.stories[0].tasks[0]).toMatchObject({
      parentId: 's1',
      acceptanceCriteria: ['works'],
      filePath: 'projects/e1/tasks/t1.md',
    });
    expect(console.log).toHaveBeenCalledWith('[projectFiles] No epic.md found at', '/v/projects/Garden');
    expect(console.log).toHaveBeenCalledWith('[projectFiles] Loaded 1 projects from files');
    expect(vault.paths()).toHaveLength(7);
  });

  it('without a projects folder answers no epic', async () => {
    memoryVault(bridge, { '/v/note.md': 'x' });
    expect(await loadProjectsFromFiles(V)).toEqual([]);
    expect(console.log).toHaveBeenCalledWith('[projectFiles] No projects folder found at', '/v/projects');
  });

  it.each([
    ['..', 'evil'],
    ['', 'evil'],
    ['"a/b"', 'evil'],
    ['x y', 'evil'],
    ['Good_id-2', 'Good_id-2'],
  ])('an epic read with id %j takes the id %j', async (raw, id) => {
    memoryVault(bridge, { '/v/projects/evil/epic.md': file([`id: ${raw}`]) });
    const [epic] = await loadProjectsFromFiles(V);
    expect(epic).toMatchObject({ id, filePath: 'projects/evil/epic.md' });
  });
});

describe('loading agents and skills', () => {
  it('reads agent files, falling back to the file name and reading values as text', async () => {
    memoryVault(bridge, {
      '/v/.claude/agents/helper.md': file(['name: true', 'role: 42', 'equipped-skills: [x, y]'], 'Be helpful.'),
      '/v/.claude/agents/coder.md': file(['id: c', 'name: Coder', 'avatar: 🦊', 'allowed-skill-types:', '  - coding']),
      '/v/.claude/agents/readme.txt': 'no',
    });
    const agents = await loadAgentsFromFiles(V);
    expect(agents).toEqual([
      {
        id: 'c',
        name: 'Coder',
        role: '',
        avatar: '🦊',
        equippedSkills: [],
        allowedSkillTypes: ['coding'],
        systemPrompt: '',
        filePath: '.claude/agents/coder.md',
      },
      {
        id: 'helper',
        name: 'true',
        role: '42',
        avatar: '🤖',
        equippedSkills: ['x', 'y'],
        allowedSkillTypes: [],
        systemPrompt: 'Be helpful.',
        filePath: '.claude/agents/helper.md',
      },
    ]);
  });

  it('without an agents folder answers none', async () => {
    memoryVault(bridge, {});
    expect(await loadAgentsFromFiles(V)).toEqual([]);
    expect(console.log).toHaveBeenCalledWith('[projectFiles] No agents folder found at', '/v/.claude/agents');
  });

  it('reads skill files and SKILL.md folders with their id and name fallbacks', async () => {
    memoryVault(bridge, {
      '/v/.claude/skills/review/SKILL.md': '---\ndescription: Looks again\n---\n\nIntro\n# Careful Review\nSteps',
      '/v/.claude/skills/empty/other.md': 'no SKILL.md here',
      '/v/.claude/skills/plain.md': 'No heading at all',
      '/v/.claude/skills/named.md': file(['id: n1', 'name: Named', 'type: coding']),
      '/v/.claude/skills/image.png': 'x',
    });
    const skills = await loadSkillsFromFiles(V);
    expect(skills.map(({ content: _c, ...s }) => s)).toEqual([
      {
        id: 'review',
        name: 'Careful Review',
        type: 'planning',
        description: 'Looks again',
        filePath: '.claude/skills/review/SKILL.md',
      },
      { id: 'n1', name: 'Named', type: 'coding', description: '', filePath: '.claude/skills/named.md' },
      { id: 'plain', name: 'plain', type: 'planning', description: '', filePath: '.claude/skills/plain.md' },
    ]);
    expect(skills[0].content).toBe('Intro\n# Careful Review\nSteps');
  });
});

const epic: Epic = {
  id: 'e1',
  type: 'epic',
  title: 'Plan: one',
  description: 'Body',
  status: 'draft',
  priority: 'medium',
  created: '2026-01-01',
  updated: '2026-01-01',
  tags: ['a'],
  stories: [],
};

describe('saving', () => {
  it('writes an epic with its two folders; a later save changes only the updated line', async () => {
    const vault = memoryVault(bridge, {});
    expect(await saveEpic(V, { ...epic, assignedAgent: 'dev', clarityQuestions: [] }, '2026-02-02')).toBe(
      'projects/e1/epic.md',
    );
    const first = vault.read('/v/projects/e1/epic.md');
    expect(first).toBe(
      '---\nid: e1\ntitle: "Plan: one"\nstatus: draft\npriority: medium\ncreated: 2026-01-01\nupdated: 2026-02-02\ntags: [a]\nassigned-agent: dev\n---\n\nBody',
    );
    expect(bridge.callsOf('create_directory').map((c) => c.args.path)).toEqual([
      '/v/projects/e1',
      '/v/projects/e1/stories',
      '/v/projects/e1/tasks',
    ]);

    await saveEpic(V, { ...epic, assignedAgent: 'dev' }, '2026-02-03');
    expect(vault.read('/v/projects/e1/epic.md')).toBe(first!.replace('updated: 2026-02-02', 'updated: 2026-02-03'));
  });

  it('writes a task with its parent and no story parent line', async () => {
    const vault = memoryVault(bridge, {});
    const story: Story = { ...epic, id: 's1', type: 'story', parentId: 'e1', tasks: [] };
    const task: Task = { ...epic, id: 't1', type: 'task', parentId: 's1', acceptanceCriteria: ['ok'] };
    await saveStory(V, epic, story, '2026-02-02');
    await saveTask(V, epic, task, '2026-02-02');
    expect(vault.read('/v/projects/e1/stories/s1.md')).not.toContain('parent');
    expect(vault.read('/v/projects/e1/tasks/t1.md')).toContain('priority: medium\nparent: s1\ncreated: 2026-01-01\n');
    expect(vault.read('/v/projects/e1/tasks/t1.md')).toContain('tags: [a]\nacceptance-criteria: [ok]\n---');
  });

  it('saves and deletes a record at the file it was read from, even when its id differs', async () => {
    const vault = memoryVault(bridge, {
      '/v/projects/folder/epic.md': file(['id: other']),
      '/v/projects/folder/stories/named.md': file(['id: s9']),
    });
    const [loaded] = await loadProjectsFromFiles(V);
    await saveEpic(V, loaded, '2026-02-02');
    await saveStory(V, loaded, loaded.stories[0], '2026-02-02');
    expect(vault.paths()).toEqual(['/v/projects/folder/epic.md', '/v/projects/folder/stories/named.md']);
    await deleteStory(V, loaded, loaded.stories[0]);
    expect(vault.paths()).toEqual(['/v/projects/folder/epic.md']);
  });
});

describe('saving a task status', () => {
  const text =
    '---\n# by hand\nid: t1\ntitle: 7\nparent: s1\nstatus: ready\nnote: [a, "b, c"]\nupdated: 2020-01-01\n---\n\n  Body kept  \n';

  it('rewrites only the status and updated lines of the remembered file', async () => {
    const vault = memoryVault(bridge, { '/v/projects/e1/tasks/file-name.md': text });
    await saveTaskStatus(V, epic, { id: 't1', filePath: 'projects/e1/tasks/file-name.md' }, 'done', '2026-05-06');
    expect(vault.read('/v/projects/e1/tasks/file-name.md')).toBe(
      text.replace('status: ready', 'status: done').replace('updated: 2020-01-01', 'updated: 2026-05-06'),
    );
    expect(console.log).toHaveBeenCalledWith('[projectFiles] Saved task status: t1 -> done');
  });

  it('logs a missing file and writes nothing', async () => {
    memoryVault(bridge, {});
    await saveTaskStatus(V, epic, { id: 't1' }, 'done');
    expect(console.error).toHaveBeenCalledWith('[projectFiles] Task file not found: /v/projects/e1/tasks/t1.md');
    expect(bridge.callsOf('write_file')).toHaveLength(0);
  });
});

describe('deleting an epic', () => {
  it('removes the folder its file was found in, whatever id the file holds', async () => {
    const vault = memoryVault(bridge, {
      '/v/keep.md': 'keep',
      '/v/projects/evil/epic.md': file(['id: ..']),
      '/v/projects/other/epic.md': file(['id: other']),
    });
    const [evil] = await loadProjectsFromFiles(V);
    await deleteEpic(V, evil);
    expect(bridge.callsOf('delete_directory').map((c) => c.args.path)).toEqual(['/v/projects/evil']);
    expect(vault.paths()).toEqual(['/v/keep.md', '/v/projects/other/epic.md']);
  });

  it.each(['..', '', '.', 'a/b', '../x'])('refuses the unsafe id %j without a remembered file', async (id) => {
    memoryVault(bridge, {});
    await expect(deleteEpic(V, { id })).rejects.toThrow(/Refused/);
    await expect(saveEpic(V, { ...epic, id })).rejects.toThrow(/Refused/);
    expect(bridge.commands()).toEqual([]);
  });

  it('refuses a remembered path outside projects', async () => {
    await expect(deleteEpic(V, { id: 'e', filePath: 'epic.md' })).rejects.toThrow(/Refused/);
    await expect(deleteEpic(V, { id: 'e', filePath: 'projects/../epic.md' })).rejects.toThrow(/Refused/);
    expect(bridge.commands()).toEqual([]);
  });
});
