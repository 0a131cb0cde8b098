import { User } from 'lucide-react';
import type { SidebarUserProps } from './signIn';

export function SignInButton({ collapsed, onLoginClick }: SidebarUserProps) {
  return (
    <button type="button" className="sidebar__user sidebar__user--signin" title="Sign in" onClick={onLoginClick}>
      <span className="sidebar__avatar">
        <User size={16} />
      </span>
      {!collapsed && <span>Sign in</span>}
    </button>
  );
}
