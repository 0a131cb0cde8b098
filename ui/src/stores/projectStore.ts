// The agents, skills and project plan in memory; loads from and saves to the vault through projectFiles.
import { create } from 'zustand';
import { errorText } from '../services/errors';
import { allTasks, locate, removeItem, replaceItem, type Located } from '../projects/plan';
import {
  deleteEpic,
  deleteStory,
  deleteTask,
  generateProjectItemId,
  loadAgentsFromFiles,
  loadProjectsFromFiles,
  loadSkillsFromFiles,
  saveEpic,
  saveStory,
  saveTask,
  saveTaskStatus,
} from '../projects/projectFiles';
import {
  todayDate,
  type Agent,
  type Epic,
  type ItemStatus,
  type ProjectItem,
  type Skill,
  type Story,
  type Task,
} from '../projects/records';
import { sampleAgents, sampleEpics, sampleSkills } from '../projects/samples';
import { useStore } from './store';

export type ProjectPage = 'projects' | 'project-detail';

export interface ProjectStore {
  projects: Epic[];
  agents: Agent[];
  skills: Skill[];
  currentPage: ProjectPage;
  selectedProjectId: string | null;
  selectedItemId: string | null;
  viewMode: string;
  expandedItems: Set<string>;
  editingItemId: string | null;
  isLoading: boolean;
  error: string | null;

  getProject: (id: string) => Epic | undefined;
  getStory: (id: string) => Story | undefined;
  getTask: (id: string) => Task | undefined;
  getItem: (id: string) => ProjectItem | undefined;
  getAllTasks: () => Task[];
  getTasksByStatus: (status: ItemStatus) => Task[];
  findProjectIdForItem: (id: string) => string | null;

  setCurrentPage: (page: ProjectPage) => void;
  selectProject: (id: string | null) => void;
  selectItem: (id: string | null) => void;
  setViewMode: (mode: string) => void;
  setEditingItem: (id: string | null) => void;
  toggleExpanded: (id: string) => void;
  expandAll: () => void;
  collapseAll: () => void;

  loadProjects: () => Promise<void>;
  loadAgents: () => Promise<void>;
  loadSkills: () => Promise<void>;
  createProject: (title: string, description: string) => Promise<Epic | null>;
  createStory: (epicId: string, title: string, description: string) => Promise<Story | null>;
  createTask: (epicId: string, storyId: string, title: string, description: string) => Promise<Task | null>;
  updateItem: (id: string, patch: Partial<ProjectItem>) => Promise<void>;
  deleteItem: (id: string) => Promise<void>;
  updateItemStatus: (id: string, status: ItemStatus) => void;
  assignAgent: (id: string, agent: string | undefined) => Promise<void>;
}

const currentVault = () => useStore.getState().vaultPath;

// Each kind counts its loads: only the latest, for the vault still open, may set its records.
const loadCounts = { projects: 0, agents: 0, skills: 0 };

function newItem(prefix: string, title: string, description: string) {
  const today = todayDate();
  return {
    id: generateProjectItemId(prefix),
    title,
    description,
    status: 'draft' as const,
    priority: 'medium' as const,
    created: today,
    updated: today,
    tags: [],
  };
}

// An update writes only the fields it changed into the file as it is on disk.
function saveLocated(vault: string, at: Located, changed: string[]): Promise<string> {
  if (at.kind === 'epic') return saveEpic(vault, at.item, undefined, changed);
  if (at.kind === 'story') return saveStory(vault, at.epic, at.item, undefined, changed);
  return saveTask(vault, at.epic, at.item, undefined, changed);
}

export const useProjectStore = create<ProjectStore>()((set, get) => {
  // One load: the records read, the samples when none was read or the load failed.
  async function runLoad<K extends 'projects' | 'agents' | 'skills'>(
    kind: K,
    read: (vault: string) => Promise<ProjectStore[K]>,
    samples: ProjectStore[K],
    failure: string,
  ) {
    const vault = currentVault();
    if (!vault) return;
    const load = ++loadCounts[kind];
    const current = () => load === loadCounts[kind] && currentVault() === vault;
    set({ isLoading: true, error: null });
    try {
      const records = await read(vault);
      if (current()) set({ [kind]: records.length ? records : samples } as Partial<ProjectStore>);
    } catch (error) {
      console.error(failure, error);
      if (current()) set({ [kind]: samples, error: errorText(error) } as Partial<ProjectStore>);
    } finally {
      set({ isLoading: false });
    }
  }

  // After a save the record remembers its file, if it is still in memory.
  function rememberFile(id: string, filePath: string) {
    const at = locate(get().projects, id);
    if (at && at.item.filePath !== filePath) {
      set({ projects: replaceItem(get().projects, at, (item) => ({ ...item, filePath })) });
    }
  }

  return {
    projects: sampleEpics,
    agents: sampleAgents,
    skills: sampleSkills,
    currentPage: 'projects',
    selectedProjectId: null,
    selectedItemId: null,
    viewMode: 'table',
    expandedItems: new Set<string>(),
    editingItemId: null,
    isLoading: false,
    error: null,

    getProject: (id) => get().projects.find((epic) => epic.id === id),
    getStory: (id) =>
      get()
        .projects.flatMap((epic) => epic.stories)
        .find((story) => story.id === id),
    getTask: (id) => allTasks(get().projects).find((task) => task.id === id),
    getItem: (id) => get().getProject(id) ?? get().getStory(id) ?? get().getTask(id),
    getAllTasks: () => allTasks(get().projects),
    getTasksByStatus: (status) => allTasks(get().projects).filter((task) => task.status === status),
    findProjectIdForItem: (id) => locate(get().projects, id)?.epic.id ?? null,

    setCurrentPage: (page) => set({ currentPage: page }),
    selectProject: (id) =>
      set({ selectedProjectId: id, currentPage: id ? 'project-detail' : 'projects', selectedItemId: null }),
    selectItem: (id) => set({ selectedItemId: id }),
    setViewMode: (mode) => set({ viewMode: mode }),
    setEditingItem: (id) => set({ editingItemId: id }),
    toggleExpanded: (id) =>
      set((s) => {
        const next = new Set(s.expandedItems);
        if (!next.delete(id)) next.add(id);
        return { expandedItems: next };
      }),
    expandAll: () =>
      set((s) => ({
        expandedItems: new Set(s.projects.flatMap((epic) => [epic.id, ...epic.stories.map((story) => story.id)])),
      })),
    collapseAll: () => set({ expandedItems: new Set() }),

    loadProjects: async () => {
      if (!currentVault()) {
        console.warn('[ProjectStore] No vault path set');
        return;
      }
      await runLoad('projects', loadProjectsFromFiles, sampleEpics, '[ProjectStore] Failed to load projects:');
    },
    loadAgents: () => runLoad('agents', loadAgentsFromFiles, sampleAgents, '[ProjectStore] Failed to load agents:'),
    loadSkills: () => runLoad('skills', loadSkillsFromFiles, sampleSkills, '[ProjectStore] Failed to load skills:'),

    createProject: async (title, description) => {
      const vault = currentVault();
      if (!vault) return null;
      const epic: Epic = { ...newItem('proj', title, description), type: 'epic', stories: [] };
      try {
        const saved = { ...epic, filePath: await saveEpic(vault, epic, epic.updated) };
        set((s) => ({ projects: [...s.projects, saved] }));
        return saved;
      } catch (error) {
        console.error('[ProjectStore] Failed to create project:', error);
        return null;
      }
    },

    createStory: async (epicId, title, description) => {
      const vault = currentVault();
      if (!vault) return null;
      const story: Story = { ...newItem('story', title, description), type: 'story', parentId: epicId, tasks: [] };
      try {
        const saved = {
          ...story,
          filePath: await saveStory(vault, get().getProject(epicId) ?? { id: epicId }, story, story.updated),
        };
        set((s) => ({
          projects: s.projects.map((epic) =>
            epic.id === epicId ? { ...epic, stories: [...epic.stories, saved] } : epic,
          ),
        }));
        return saved;
      } catch (error) {
        console.error('[ProjectStore] Failed to create story:', error);
        return null;
      }
    },

    createTask: async (epicId, storyId, title, description) => {
      const vault = currentVault();
      if (!vault) return null;
      const task: Task = {
        ...newItem('task', title, description),
        type: 'task',
        parentId: storyId,
        acceptanceCriteria: [],
      };
      try {
        const saved = {
          ...task,
          filePath: await saveTask(vault, get().getProject(epicId) ?? { id: epicId }, task, task.updated),
        };
        set((s) => ({
          projects: s.projects.map((epic) =>
            epic.id !== epicId
              ? epic
              : {
                  ...epic,
                  stories: epic.stories.map((story) =>
                    story.id === storyId ? { ...story, tasks: [...story.tasks, saved] } : story,
                  ),
                },
          ),
        }));
        return saved;
      } catch (error) {
        console.error('[ProjectStore] Failed to create task:', error);
        return null;
      }
    },

    updateItem: async (id, patch) => {
      const at = locate(get().projects, id);
      if (!at) return;
      const { type: _type, ...changes } = patch;
      // assignAgent sets memory first, so every key of the patch counts as changed
      const changed = Object.keys(changes);
      const updated = todayDate();
      const projects = replaceItem(get().projects, at, (item) => ({ ...item, ...changes, updated }) as ProjectItem);
      set({ projects });
      const vault = currentVault();
      if (!vault) return;
      const saved = locate(projects, (changes.id as string | undefined) ?? id);
      if (!saved) return;
      try {
        rememberFile(saved.item.id, await saveLocated(vault, saved, changed));
      } catch (error) {
        console.error('[ProjectStore] Failed to save item:', error);
      }
    },

    deleteItem: async (id) => {
      const at = locate(get().projects, id);
      if (!at) return;
      set((s) => ({
        projects: removeItem(s.projects, at),
        ...(at.kind === 'epic' && s.selectedProjectId === id
          ? { selectedProjectId: null, currentPage: 'projects' as const }
          : {}),
      }));
      const vault = currentVault();
      if (!vault) return;
      try {
        if (at.kind === 'epic') await deleteEpic(vault, at.epic);
        else if (at.kind === 'story') await deleteStory(vault, at.epic, at.item);
        else await deleteTask(vault, at.epic, at.item);
      } catch (error) {
        console.error('[ProjectStore] Failed to delete item:', error);
      }
    },

    updateItemStatus: (id, status) => {
      const at = locate(get().projects, id);
      if (!at) return;
      set({ projects: replaceItem(get().projects, at, (item) => ({ ...item, status, updated: todayDate() })) });
      const vault = currentVault();
      // Only task files take the status; epics and stories keep it in memory.
      if (vault && at.kind === 'task') {
        saveTaskStatus(vault, at.epic, at.item, status).catch((error) =>
          console.error('[ProjectStore] Failed to save task status:', error),
        );
      }
    },

    assignAgent: async (id, agent) => {
      const at = locate(get().projects, id);
      if (at) set({ projects: replaceItem(get().projects, at, (item) => ({ ...item, assignedAgent: agent })) });
      if (currentVault()) await get().updateItem(id, { assignedAgent: agent });
    },
  };
});

// Automated sessions reach the store from outside the bundle; a user's window never sets this.
if (typeof navigator !== 'undefined' && navigator.webdriver && typeof window !== 'undefined') {
  (window as unknown as { __NORVU_PROJECT_STORE__?: typeof useProjectStore }).__NORVU_PROJECT_STORE__ = useProjectStore;
}
