// Today's focus (at most three item ids) and the quote of the Today view; memory only.
import { create } from 'zustand';
import { QUOTES, type Quote } from './sampleData';

export const FOCUS_LIMIT = 3;

const randomQuote = (): Quote => QUOTES[Math.floor(Math.random() * QUOTES.length)];

export interface FocusStore {
  focusItemIds: string[];
  quote: Quote;
  setFocusItems: (ids: string[]) => void;
  addToFocus: (id: string) => boolean;
  removeFromFocus: (id: string) => void;
  reorderFocus: (from: number, to: number) => void;
  refreshQuote: () => void;
  /** Drops ids of items that no longer exist, so they stop taking a place. */
  keepOnly: (existing: Set<string>) => void;
}

export const useFocusStore = create<FocusStore>((set, get) => ({
  focusItemIds: [],
  quote: randomQuote(),
  setFocusItems: (ids) => set({ focusItemIds: ids.slice(0, FOCUS_LIMIT) }),
  addToFocus: (id) => {
    const ids = get().focusItemIds;
    if (ids.includes(id) || ids.length >= FOCUS_LIMIT) return false;
    set({ focusItemIds: [...ids, id] });
    return true;
  },
  removeFromFocus: (id) => set({ focusItemIds: get().focusItemIds.filter((f) => f !== id) }),
  reorderFocus: (from, to) => {
    const ids = [...get().focusItemIds];
    const [moved] = ids.splice(from, 1);
    if (moved === undefined) return;
    ids.splice(to, 0, moved);
    set({ focusItemIds: ids });
  },
  refreshQuote: () => set({ quote: randomQuote() }),
  keepOnly: (existing) => {
    const ids = get().focusItemIds;
    const kept = ids.filter((id) => existing.has(id));
    if (kept.length !== ids.length) set({ focusItemIds: kept });
  },
}));
