// The user control at the foot of the sidebar: placeholder, "Sign in", or the signed-in user.
import { useState } from 'react';
import { LogOut } from 'lucide-react';
import { ConfirmModal } from '../components/ConfirmModal';
import { useAuthStore } from './authStore';
import type { SidebarUserProps } from './signIn';
import { SignInButton } from './SignInButton';
import { initials, userLabel, type AuthUser } from './user';

function Avatar({ user }: { user: AuthUser }) {
  if (user.photoURL) {
    return (
      <img className="sidebar__avatar sidebar__avatar--photo" src={user.photoURL} referrerPolicy="no-referrer" alt="" />
    );
  }
  return <span className="sidebar__avatar sidebar__avatar--initials">{initials(user)}</span>;
}

export function SidebarUser({ collapsed, onLoginClick }: SidebarUserProps) {
  const user = useAuthStore((s) => s.user);
  const loading = useAuthStore((s) => s.loading);
  const [confirming, setConfirming] = useState(false);

  if (loading) {
    return (
      <div className="sidebar__user sidebar__user--loading" aria-busy="true">
        <span className="sidebar__avatar sidebar__pulse" />
        {!collapsed && <span className="sidebar__user-bar sidebar__pulse" />}
      </div>
    );
  }
  if (!user) return <SignInButton collapsed={collapsed} onLoginClick={onLoginClick} />;

  const confirmSignOut = () => {
    setConfirming(false);
    useAuthStore
      .getState()
      .signOut()
      .catch((error) => console.error('[SidebarUser] Sign out failed', error));
  };

  return (
    <>
      <div className="sidebar__user sidebar__user--signed-in" title={userLabel(user)}>
        <Avatar user={user} />
        {!collapsed && (
          <>
            <span className="sidebar__user-text">
              <span className="sidebar__user-name">{userLabel(user)}</span>
              {user.displayName && user.email && <span className="sidebar__user-email">{user.email}</span>}
            </span>
            <button
              type="button"
              className="sidebar__signout"
              title="Sign out"
              aria-label="Sign out"
              onClick={() => setConfirming(true)}
            >
              <LogOut size={14} />
            </button>
          </>
        )}
      </div>
      <ConfirmModal
        isOpen={confirming}
        title="Sign Out"
        message="Sign out of Norvu?"
        confirmLabel="Sign Out"
        cancelLabel="Cancel"
        isDangerous
        onConfirm={confirmSignOut}
        onCancel={() => setConfirming(false)}
      />
    </>
  );
}
