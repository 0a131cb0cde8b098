import type { ComponentType } from 'react';
import type { ViewItem } from '../layout/views';

export interface SidebarNavItemProps {
  item: ViewItem & { icon: ComponentType };
  isActive: boolean;
  onClick: () => void;
  collapsed: boolean;
}

export function SidebarNavItem({ item, isActive, onClick, collapsed }: SidebarNavItemProps) {
  const Icon = item.icon;
  return (
    <button
      type="button"
      className={`sidebar__item${isActive ? ' sidebar__item--active' : ''}`}
      title={collapsed ? item.label : undefined}
      aria-current={isActive ? 'page' : undefined}
      data-view={item.id}
      onClick={onClick}
    >
      <Icon />
      {!collapsed && <span className="sidebar__item-label">{item.label}</span>}
    </button>
  );
}
