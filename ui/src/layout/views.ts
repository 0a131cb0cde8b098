export type ViewId = 'today' | 'inbox' | 'projects' | 'tasks' | 'notes' | 'files' | 'skills' | 'agents' | 'settings';

export type NavGroup = 'primary' | 'secondary' | 'footer';

export interface ViewItem {
  id: ViewId;
  label: string;
  group: NavGroup;
  key: string;
}

export const VIEWS: ViewItem[] = [
  { id: 'today', label: 'Today', group: 'primary', key: 't' },
  { id: 'inbox', label: 'Inbox', group: 'primary', key: 'i' },
  { id: 'projects', label: 'Projects', group: 'primary', key: 'p' },
  { id: 'tasks', label: 'Tasks', group: 'primary', key: 'k' },
  { id: 'notes', label: 'Notes', group: 'secondary', key: 'n' },
  { id: 'files', label: 'Files', group: 'secondary', key: 'f' },
  { id: 'skills', label: 'Skills', group: 'footer', key: 'l' },
  { id: 'agents', label: 'Agents', group: 'footer', key: 'a' },
  { id: 'settings', label: 'Settings', group: 'footer', key: 's' },
];

export function viewForKey(key: string): ViewId | null {
  return VIEWS.find((view) => view.key === key)?.id ?? null;
}
