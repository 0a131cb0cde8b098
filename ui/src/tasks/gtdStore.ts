// The task and project items in memory, loaded from and saved to their vault files.
import { create } from 'zustand';
import { isNotFound } from '../services/errors';
import { useFocusStore } from './focusStore';
import { generateGtdItemId, isoDate, keepUnchanged, type GtdItem, type ItemStatus } from './model';
import { sampleData } from './sampleData';
import {
  deleteItemFile,
  loadItemsFromVault,
  queueForItem,
  saveItemToFile,
  saveProjectToFile,
  updateItemFile,
} from './vaultItems';

export interface GtdStats {
  total: number;
  done: number;
  inProgress: number;
  inbox: number;
  review: number;
}

export type ItemFields = Partial<Omit<GtdItem, 'type' | 'filePath'>>;

export interface GtdStore {
  items: GtdItem[];
  projects: GtdItem[];
  isLoading: boolean;
  vaultPath: string | null;
  useMockData: boolean;
  selectedItemId: string | null;
  editingItemId: string | null;

  getItem: (id: string) => GtdItem | undefined;
  getProject: (id: string) => GtdItem | undefined;
  getItemsByStatus: (status: ItemStatus) => GtdItem[];
  getItemsByProject: (projectId: string) => GtdItem[];
  getTodayItems: () => GtdItem[];
  getInboxItems: () => GtdItem[];
  getReviewItems: () => GtdItem[];
  getStandaloneTasks: () => GtdItem[];
  getStats: () => GtdStats;

  /** Rejects, after logging, when the file could not be written; the item is kept in memory. */
  createItem: (fields: ItemFields) => Promise<GtdItem>;
  createProject: (fields: ItemFields) => Promise<GtdItem>;
  /** Rejects, after logging, when the file could not be saved; the memory change stays. */
  updateItem: (id: string, patch: Partial<GtdItem>) => Promise<void>;
  deleteItem: (id: string) => Promise<void>;
  setStatus: (id: string, status: ItemStatus) => Promise<void>;
  addToToday: (id: string) => Promise<void>;
  removeFromToday: (id: string) => Promise<void>;
  moveToProject: (id: string, projectId?: string) => Promise<void>;
  selectItem: (id: string | null) => void;
  setEditingItem: (id: string | null) => void;
  setVaultPath: (path: string | null) => void;
  setUseMockData: (flag: boolean) => void;
  loadData: () => Promise<void>;
}

/** For callers that do not wait: the store has logged the failure already. */
export const loggedByStore = () => {};

const sameValue = (a: unknown, b: unknown) =>
  Array.isArray(a) && Array.isArray(b) ? a.length === b.length && a.every((x, n) => x === b[n]) : a === b;

/** Told to the user: the file of an item went away while the item was shown. */
export const fileGoneMessage = (title: string, path: string) =>
  `"${title}" was not saved: its file is no longer there (${path}).`;

const replaceIn = (list: GtdItem[], id: string, change: (item: GtdItem) => GtdItem) =>
  list.some((i) => i.id === id) ? list.map((i) => (i.id === id ? change(i) : i)) : list;

export const useGtdStore = create<GtdStore>((set, get) => {
  const vaultMode = () => {
    const { vaultPath, useMockData } = get();
    return vaultPath && !useMockData ? vaultPath : null;
  };
  const changeItem = (id: string, change: (item: GtdItem) => GtdItem) =>
    set((s) => ({ items: replaceIn(s.items, id, change), projects: replaceIn(s.projects, id, change) }));
  const showLoaded = (fresh: GtdItem[], freshProjects: GtdItem[]) => {
    const items = keepUnchanged(get().items, fresh);
    const projects = keepUnchanged(get().projects, freshProjects);
    set({ items, projects, isLoading: false });
    useFocusStore.getState().keepOnly(new Set([...items, ...projects].map((i) => i.id)));
  };
  // Counts each item's updates: only the latest one's write may show its file's state.
  const updates = new Map<string, number>();
  const showSamples = () => {
    const { items, projects } = sampleData();
    showLoaded(items, projects);
  };

  return {
    items: [],
    projects: [],
    isLoading: false,
    vaultPath: null,
    useMockData: false,
    selectedItemId: null,
    editingItemId: null,

    getItem: (id) => get().items.find((i) => i.id === id) ?? get().projects.find((p) => p.id === id),
    getProject: (id) => get().projects.find((p) => p.id === id),
    getItemsByStatus: (status) => get().items.filter((i) => i.status === status),
    getItemsByProject: (projectId) => get().items.filter((i) => i.projectId === projectId),
    getTodayItems: () => get().items.filter((i) => i.isToday && i.status !== 'done'),
    getInboxItems: () => get().items.filter((i) => i.status === 'inbox' || i.status === 'clarify'),
    getReviewItems: () => get().items.filter((i) => i.status === 'review'),
    getStandaloneTasks: () => get().items.filter((i) => i.type === 'task' && !i.projectId),
    getStats: () => {
      const items = get().items;
      const count = (test: (i: GtdItem) => boolean) => items.filter(test).length;
      return {
        total: items.length,
        done: count((i) => i.status === 'done'),
        inProgress: count((i) => i.status === 'executing' || i.status === 'ready'),
        inbox: count((i) => i.status === 'inbox'),
        review: count((i) => i.status === 'review'),
      };
    },

    createItem: async (fields) => {
      const today = isoDate();
      const item: GtdItem = {
        id: generateGtdItemId('item'),
        title: 'Untitled',
        description: '',
        status: 'inbox',
        priority: 'medium',
        isToday: false,
        created: today,
        updated: today,
        tags: [],
        ...fields,
        type: 'task',
      };
      let failure: unknown = null;
      const vault = vaultMode();
      if (vault) {
        try {
          item.filePath = await saveItemToFile(item, vault);
        } catch (error) {
          console.error('Failed to save item to file:', error);
          failure = error;
        }
      }
      set((s) => ({ items: [...s.items, item] }));
      if (failure !== null) throw failure;
      return item;
    },

    createProject: async (fields) => {
      const today = isoDate();
      const project: GtdItem = {
        id: generateGtdItemId('proj'),
        title: 'Untitled Project',
        description: '',
        status: 'inbox',
        priority: 'medium',
        created: today,
        updated: today,
        tags: [],
        taskIds: [],
        ...fields,
        isToday: false,
        type: 'project',
      };
      let failure: unknown = null;
      const vault = vaultMode();
      if (vault) {
        try {
          project.filePath = await saveProjectToFile(project, vault);
        } catch (error) {
          console.error('Failed to save project to file:', error);
          failure = error;
        }
      }
      set((s) => ({ projects: [...s.projects, project] }));
      if (failure !== null) throw failure;
      return project;
    },

    updateItem: async (id, patch) => {
      const before = get().getItem(id);
      if (!before) return;
      const { type: _ignored, ...fields } = patch;
      // what this update changes, as the user saw the item; the file's other keys are left as they are on disk
      const changed = Object.keys(fields).filter(
        (key) => !sameValue(before[key as keyof GtdItem], fields[key as keyof typeof fields]),
      );
      changeItem(id, (item) => ({ ...item, ...fields, updated: isoDate() }));
      const vault = vaultMode();
      if (!vault || !get().getItem(id)?.filePath) return;
      const turn = (updates.get(id) ?? 0) + 1;
      updates.set(id, turn);
      try {
        await queueForItem(id, async () => {
          // the latest state and path, after any earlier job of this item
          const item = get().getItem(id);
          if (!item?.filePath) return;
          let saved: GtdItem;
          try {
            saved = await updateItemFile(item, [...changed, 'updated'], vault);
          } catch (error) {
            if (isNotFound(error)) window.alert(fileGoneMessage(item.title, item.filePath));
            throw error;
          }
          if (updates.get(id) === turn) {
            updates.delete(id);
            // the file as it is now, with what others wrote into it; task ids of a project live in memory
            changeItem(id, (i) => (i.type === 'project' ? { ...saved, taskIds: i.taskIds } : saved));
          } else if (saved.filePath !== item.filePath) {
            changeItem(id, (i) => ({ ...i, filePath: saved.filePath }));
          }
        });
      } catch (error) {
        console.error('Failed to update item file:', error);
        throw error;
      }
    },

    deleteItem: async (id) => {
      const vault = vaultMode();
      if (vault && get().getItem(id)?.filePath) {
        await queueForItem(id, async () => {
          const path = get().getItem(id)?.filePath;
          if (!path) return;
          try {
            await deleteItemFile(path);
          } catch (error) {
            console.error('Failed to delete item file:', path, error);
          }
        });
      }
      set((s) => ({ items: s.items.filter((i) => i.id !== id), projects: s.projects.filter((p) => p.id !== id) }));
      useFocusStore.getState().removeFromFocus(id);
    },

    setStatus: (id, status) => get().updateItem(id, { status }),
    addToToday: (id) => get().updateItem(id, { isToday: true }),
    removeFromToday: (id) => get().updateItem(id, { isToday: false }),

    moveToProject: async (id, projectId) => {
      const task = get().items.find((i) => i.id === id);
      if (!task) return;
      set((s) => ({
        projects: s.projects.map((p) => {
          const leaving = p.id === task.projectId;
          const joining = !!projectId && p.id === projectId;
          if (!leaving && !joining) return p;
          let taskIds = p.taskIds ?? [];
          if (leaving) taskIds = taskIds.filter((t) => t !== id);
          if (joining) taskIds = [...taskIds, id];
          return { ...p, taskIds };
        }),
      }));
      await get().updateItem(id, { projectId: projectId || undefined });
    },

    selectItem: (id) => set({ selectedItemId: id }),
    setEditingItem: (id) => set({ editingItemId: id }),
    setVaultPath: (path) => set({ vaultPath: path }),
    setUseMockData: (flag) => set({ useMockData: flag }),

    loadData: async () => {
      set({ isLoading: true });
      const vault = vaultMode();
      if (!vault) {
        showSamples();
        return;
      }
      try {
        const { tasks, projects } = await loadItemsFromVault(vault);
        if (tasks.length === 0 && projects.length === 0) showSamples();
        else showLoaded(tasks, projects);
      } catch (error) {
        console.error('Failed to load items from files:', error);
        showSamples();
      }
    },
  };
});
