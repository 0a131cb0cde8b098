import { beforeEach, describe, expect, it, vi } from 'vitest';
import { generateProjectItemId } from '../projects/records';
import type { FakeBridge } from '../test/fakeBridge';
import { setupHarness } from '../test/harness';
import { memoryVault } from '../test/memoryVault';
import { useProjectStore } from './projectStore';
import { useStore } from './store';

let bridge: FakeBridge;
const store = () => useProjectStore.getState();
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  bridge = setupHarness();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-03-04T23:30:00Z'));
});

const withVault = (files: Record<string, string> = {}) => {
  useStore.setState({ vaultPath: '/v' });
  return memoryVault(bridge, files);
};

describe('start values and samples', () => {
  it('starts on the samples with empty view state', () => {
    const s = store();
    expect(s.agents.map((a) => [a.id, a.name, a.equippedSkills.length, a.systemPrompt])).toEqual([
      ['dev-agent', 'Dev Agent', 2, ''],
      ['pm-agent', 'PM Agent', 1, ''],
      ['qa-agent', 'QA Agent', 1, ''],
    ]);
    expect(s.skills.map((k) => k.id)).toEqual([
      'coding-frontend',
      'coding-backend',
      'brainstorming',
      'writing-docs',
      'testing',
    ]);
    expect(s).toMatchObject({
      currentPage: 'projects',
      selectedProjectId: null,
      selectedItemId: null,
      viewMode: 'table',
      editingItemId: null,
      isLoading: false,
      error: null,
    });
    expect(s.expandedItems.size).toBe(0);
  });

  it('holds the sample plan', () => {
    const plan = store().projects.map((e) => [
      e.id,
      e.status,
      e.priority,
      e.tags[0],
      e.stories.map((st) => [st.id, st.tasks.length]),
    ]);
    expect(plan).toEqual([
      [
        'proj-001',
        'in-progress',
        'high',
        'norvu',
        [
          ['story-001', 3],
          ['story-002', 2],
          ['story-003', 0],
        ],
      ],
      ['proj-002', 'draft', 'medium', 'docs', [['story-004', 0]]],
      ['proj-003', 'draft', 'low', 'mobile', []],
    ]);
    const tasks = store().getAllTasks();
    expect(tasks.map((t) => [t.id, t.status, t.priority, t.acceptanceCriteria.length])).toEqual([
      ['task-001', 'done', 'high', 2],
      ['task-002', 'in-progress', 'medium', 3],
      ['task-003', 'ready', 'low', 3],
      ['task-004', 'ready', 'high', 2],
      ['task-005', 'ready', 'high', 3],
    ]);
    expect(tasks.every((t) => t.tags.includes('frontend') && t.created === '2026-01-25')).toBe(true);
    expect(store().getStory('story-003')?.clarityQuestions).toHaveLength(2);
  });

  it('answers getters and view-state actions', () => {
    expect(store().getItem('story-002')?.type).toBe('story');
    expect(store().getItem('task-004')?.type).toBe('task');
    expect(store().getItem('nothing')).toBeUndefined();
    expect(
      store()
        .getTasksByStatus('ready')
        .map((t) => t.id),
    ).toEqual(['task-003', 'task-004', 'task-005']);
    expect(store().findProjectIdForItem('task-005')).toBe('proj-001');
    expect(store().findProjectIdForItem('story-004')).toBe('proj-002');
    expect(store().findProjectIdForItem('nothing')).toBeNull();

    store().selectItem('task-1');
    store().selectProject('proj-002');
    expect(store()).toMatchObject({
      selectedProjectId: 'proj-002',
      currentPage: 'project-detail',
      selectedItemId: null,
    });
    store().selectProject(null);
    expect(store().currentPage).toBe('projects');

    const before = store().expandedItems;
    store().toggleExpanded('proj-001');
    expect(before.size).toBe(0);
    expect([...store().expandedItems]).toEqual(['proj-001']);
    store().toggleExpanded('proj-001');
    expect(store().expandedItems.size).toBe(0);
    store().expandAll();
    expect([...store().expandedItems]).toEqual([
      'proj-001',
      'story-001',
      'story-002',
      'story-003',
      'proj-002',
      'story-004',
      'proj-003',
    ]);
    store().collapseAll();
    expect(store().expandedItems.size).toBe(0);
  });

  it('makes ids from the prefix, base-36 milliseconds and four random characters', () => {
    const id = generateProjectItemId('task', 1767225600000, 0.5);
    expect(id).toBe(`task-${(1767225600000).toString(36)}-i`);
    expect(generateProjectItemId('proj')).toMatch(/^proj-[0-9a-z]{8,}-[0-9a-z]{0,4}$/);
  });
});

describe('loading', () => {
  it('without a vault loads nothing', async () => {
    await store().loadProjects();
    await store().loadAgents();
    await store().loadSkills();
    expect(bridge.calls).toHaveLength(0);
    expect(console.warn).toHaveBeenCalledWith('[ProjectStore] No vault path set');
  });

  it("replaces the agents with the vault's, and falls back to the samples when it has none", async () => {
    withVault({ '/v/.claude/agents/solo.md': '---\nname: Solo\n---\n\nPrompt' });
    await store().loadAgents();
    expect(store().agents.map((a) => a.name)).toEqual(['Solo']);
    useStore.setState({ vaultPath: '/empty' });
    await store().loadAgents();
    expect(store().agents.map((a) => a.id)).toEqual(['dev-agent', 'pm-agent', 'qa-agent']);
  });

  it('keeps the samples and the error text when a load fails', async () => {
    useStore.setState({ vaultPath: '/v' });
    useProjectStore.setState({ skills: [] });
    let calls = 0;
    bridge.on('read_directory', () => {
      calls += 1;
      if (calls === 1) return [];
      throw 'Failed to read directory: Permission denied (os error 13)';
    });
    await store().loadSkills();
    expect(store().skills.map((k) => k.id)).toEqual([
      'coding-frontend',
      'coding-backend',
      'brainstorming',
      'writing-docs',
      'testing',
    ]);
    expect(store()).toMatchObject({
      isLoading: false,
      error: 'Failed to read directory: Permission denied (os error 13)',
    });
    expect(console.error).toHaveBeenCalledWith(
      '[ProjectStore] Failed to load skills:',
      'Failed to read directory: Permission denied (os error 13)',
    );
  });

  it('drops a load that finishes after the vault changed, and shares one loading flag', async () => {
    withVault({ '/v/.claude/agents/old.md': '---\nname: Old\n---\n' });
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const readDirectory = bridge.handlers.read_directory;
    bridge.on('read_directory', async (args) => {
      if (args.path === '/v/.claude/agents') await gate;
      return readDirectory(args);
    });

    const slow = store().loadAgents();
    const skills = store().loadSkills();
    expect(store().isLoading).toBe(true);
    await skills;
    expect(store().isLoading).toBe(false);

    useStore.setState({ vaultPath: '/w' });
    bridge.on('read_directory', async (args) =>
      args.path === '/w/.claude/agents'
        ? [{ name: 'new.md', path: '/w/.claude/agents/new.md', is_dir: false }]
        : readDirectory(args),
    );
    bridge.on('read_file', () => '---\nname: New\n---\n');
    await store().loadAgents();
    release();
    await slow;
    expect(store().agents.map((a) => a.name)).toEqual(['New']);
  });
});

describe('changing the plan', () => {
  it('creates nothing without a vault', async () => {
    expect(await store().createProject('T', 'D')).toBeNull();
    expect(store().projects).toHaveLength(3);
  });

  it('creates an epic, a story in it and a task in the story, each in its file', async () => {
    const vault = withVault();
    const epic = await store().createProject('New plan', 'Why');
    expect(epic).toMatchObject({ status: 'draft', priority: 'medium', created: '2026-03-04', tags: [], stories: [] });
    expect(epic!.id).toMatch(/^proj-/);
    const story = await store().createStory(epic!.id, 'S', '');
    const task = await store().createTask(epic!.id, story!.id, 'T', 'Do it');
    const dir = `/v/projects/${epic!.id}`;
    expect(vault.paths()).toEqual([`${dir}/epic.md`, `${dir}/stories/${story!.id}.md`, `${dir}/tasks/${task!.id}.md`]);
    expect(vault.read(`${dir}/tasks/${task!.id}.md`)).toContain(`parent: ${story!.id}\n`);
    expect(
      store()
        .getProject(epic!.id)
        ?.stories[0].tasks.map((t) => t.id),
    ).toEqual([task!.id]);
  });

  it('logs a failed creation and adds nothing', async () => {
    useStore.setState({ vaultPath: '/v' });
    bridge.on('create_directory', () => null);
    bridge.on('write_file', () => {
      throw 'Failed to write file: Read-only file system (os error 30)';
    });
    expect(await store().createProject('T', 'D')).toBeNull();
    expect(store().projects).toHaveLength(3);
    expect(console.error).toHaveBeenCalledWith(
      '[ProjectStore] Failed to create project:',
      'Failed to write file: Read-only file system (os error 30)',
    );
  });

  it('updates in memory and saves to the file the item came from', async () => {
    const vault = withVault({
      '/v/projects/p/epic.md': '---\nid: p1\n---\n\n',
      '/v/projects/p/stories/s.md': '---\nid: s1\n---\n\nOld',
    });
    await store().loadProjects();
    await store().updateItem('s1', { title: 'Renamed', type: 'task' } as never);
    expect(store().getStory('s1')).toMatchObject({ title: 'Renamed', type: 'story', updated: '2026-03-04' });
    expect(vault.paths()).toEqual(['/v/projects/p/epic.md', '/v/projects/p/stories/s.md']);
    expect(vault.read('/v/projects/p/stories/s.md')).toContain('title: Renamed\n');
  });

  it('writes an update into the file as it is now: keys and text added since the load stay', async () => {
    const epic = '---\nid: p1\ntitle: Plan\nstatus: draft\npriority: medium\n---\n\nWhy.';
    const vault = withVault({ '/v/projects/p/epic.md': epic });
    await store().loadProjects();
    vault.write(
      '/v/projects/p/epic.md',
      epic.replace('priority: medium', 'priority: high\nestimate: 2h') + '\n\nMore.',
    );
    await store().updateItem('p1', { status: 'ready', assignedAgent: 'pm-agent' });
    expect(vault.read('/v/projects/p/epic.md')).toBe(
      '---\nid: p1\ntitle: Plan\nstatus: ready\npriority: high\nupdated: 2026-03-04\nassigned-agent: pm-agent\nestimate: 2h\n---\n\nWhy.\n\nMore.',
    );
    await store().updateItem('p1', { description: 'New.' });
    expect(vault.read('/v/projects/p/epic.md')).toMatch(/estimate: 2h\n[^]*---\n\nNew\.$/);
  });

  it('writes nothing when the file of an update is gone, and logs it', async () => {
    const vault = withVault({ '/v/projects/p/epic.md': '---\nid: p1\n---\n\n' });
    await store().loadProjects();
    vault.files.delete('/v/projects/p/epic.md');
    await store().updateItem('p1', { title: 'Lost' });
    expect(vault.paths()).toEqual([]);
    expect(bridge.callsOf('write_file')).toEqual([]);
    expect(console.error).toHaveBeenCalledWith(
      '[ProjectStore] Failed to save item:',
      expect.objectContaining({ message: expect.stringMatching(/^File not found: \/v\/projects\/p\/epic.md/) }),
    );
  });

  it('saves a task status by changing two lines and keeps epic and story statuses in memory', async () => {
    const taskText = '---\nid: t1\ntitle: 7\n# note\nparent: s1\nstatus: ready\nupdated: 2020-01-01\n---\n\nBody';
    const vault = withVault({
      '/v/projects/p/epic.md': '---\nid: p1\nstatus: draft\n---\n\n',
      '/v/projects/p/stories/s1.md': '---\nid: s1\n---\n\n',
      '/v/projects/p/tasks/t1.md': taskText,
    });
    await store().loadProjects();
    store().updateItemStatus('t1', 'done');
    store().updateItemStatus('p1', 'review');
    await flush();
    expect(store().getTask('t1')).toMatchObject({ status: 'done', updated: '2026-03-04' });
    expect(store().getProject('p1')?.status).toBe('review');
    expect(vault.read('/v/projects/p/tasks/t1.md')).toBe(
      taskText.replace('status: ready', 'status: done').replace('updated: 2020-01-01', 'updated: 2026-03-04'),
    );
    expect(vault.read('/v/projects/p/epic.md')).toContain('status: draft');
  });

  it('deletes an epic from memory, its selection and its folder', async () => {
    const vault = withVault({ '/v/keep.md': 'k', '/v/projects/evil/epic.md': '---\nid: ..\n---\n\n' });
    await store().loadProjects();
    const [epic] = store().projects;
    expect(epic.id).toBe('evil');
    store().selectProject(epic.id);
    await store().deleteItem(epic.id);
    expect(store()).toMatchObject({ projects: [], selectedProjectId: null, currentPage: 'projects' });
    expect(vault.paths()).toEqual(['/v/keep.md']);
  });

  it('removes a story with its tasks in memory, and only the story file on disk', async () => {
    const vault = withVault();
    useProjectStore.setState({ projects: store().projects.slice(0, 1) });
    await store().deleteItem('story-001');
    expect(store().getTask('task-001')).toBeUndefined();
    expect(
      store()
        .getAllTasks()
        .map((t) => t.id),
    ).toEqual(['task-004', 'task-005']);
    expect(bridge.callsOf('delete_file').map((c) => c.args.path)).toEqual([
      '/v/projects/proj-001/stories/story-001.md',
    ]);
    expect(console.error).toHaveBeenCalledWith('[ProjectStore] Failed to delete item:', 'File does not exist');
    expect(vault.paths()).toEqual([]);
  });

  it('assigns an agent in memory, and saves it with a vault', async () => {
    store().assignAgent('task-003', 'qa-agent');
    expect(store().getTask('task-003')?.assignedAgent).toBe('qa-agent');
    expect(bridge.calls).toHaveLength(0);

    const vault = withVault();
    await store().assignAgent('task-004', 'dev-agent');
    expect(vault.read('/v/projects/proj-001/tasks/task-004.md')).toContain('assigned-agent: dev-agent\n');
    expect(store().getTask('task-004')?.filePath).toBe('projects/proj-001/tasks/task-004.md');
  });
});
