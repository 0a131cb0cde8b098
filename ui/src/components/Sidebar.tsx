import type { ComponentType } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { signIn } from '../auth/signIn';
import { VIEWS, type NavGroup, type ViewId } from '../layout/views';
import {
  AgentsIcon,
  FilesIcon,
  InboxIcon,
  NotesIcon,
  ProjectsIcon,
  SettingsIcon,
  SkillsIcon,
  TasksIcon,
  TodayIcon,
} from './NavIcons';
import { SidebarNavItem } from './SidebarNavItem';

const ICONS: Record<ViewId, ComponentType> = {
  today: TodayIcon,
  inbox: InboxIcon,
  projects: ProjectsIcon,
  tasks: TasksIcon,
  notes: NotesIcon,
  files: FilesIcon,
  skills: SkillsIcon,
  agents: AgentsIcon,
  settings: SettingsIcon,
};

export interface SidebarProps {
  currentView: string;
  onViewChange: (id: ViewId) => void;
  collapsed: boolean;
  onToggleCollapse: () => void;
  onLoginClick: () => void;
}

export function Sidebar({ currentView, onViewChange, collapsed, onToggleCollapse, onLoginClick }: SidebarProps) {
  const SidebarUser = signIn().SidebarUser;
  const group = (name: NavGroup) =>
    VIEWS.filter((view) => view.group === name).map((view) => (
      <SidebarNavItem
        key={view.id}
        item={{ ...view, icon: ICONS[view.id] }}
        isActive={currentView === view.id}
        onClick={() => onViewChange(view.id)}
        collapsed={collapsed}
      />
    ));

  return (
    <nav className={`sidebar${collapsed ? ' sidebar--collapsed' : ''}`} aria-label="Main">
      <div className="sidebar__header">
        {!collapsed && <span className="sidebar__logo">Norvu</span>}
        <button
          type="button"
          className="sidebar__collapse"
          title={collapsed ? 'Expand' : 'Collapse'}
          aria-label={collapsed ? 'Expand' : 'Collapse'}
          onClick={onToggleCollapse}
        >
          {collapsed ? <ChevronRight size={16} /> : <ChevronLeft size={16} />}
        </button>
      </div>
      <div className="sidebar__nav">{group('primary')}</div>
      <div className="sidebar__nav sidebar__nav--secondary">{group('secondary')}</div>
      <div className="sidebar__spacer" />
      <div className="sidebar__nav">{group('footer')}</div>
      <div className="sidebar__user-section">
        <SidebarUser collapsed={collapsed} onLoginClick={onLoginClick} />
      </div>
    </nav>
  );
}
