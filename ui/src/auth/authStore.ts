// Who is signed in: the identity service's word, remembered in web storage between runs.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import type { DeepLinkLogin } from './signIn';
import type { AuthUser } from './user';

type Identity = typeof import('./identity');

let identity: Promise<Identity> | null = null;

// One load of the SDK chunk, shared by every caller.
function loadIdentity(): Promise<Identity> {
  identity ??= import('./identity');
  return identity;
}

export interface AuthState {
  user: AuthUser | null;
  loading: boolean;
  init: () => () => void;
  handleDeepLinkLogin: (params: DeepLinkLogin) => Promise<void>;
  signOut: () => Promise<void>;
}

export const useAuthStore = create<AuthState>()(
  persist(
    (set) => ({
      user: null,
      loading: true,
      init: () => {
        set({ loading: true });
        let ended = false;
        let unsubscribe: (() => void) | null = null;
        loadIdentity().then(
          (service) => {
            if (ended) return;
            unsubscribe = service.watchUser((user) => set({ user, loading: false }));
          },
          (error) => {
            console.error('[authStore] Identity service failed to load', error);
            if (!ended) set({ user: null, loading: false });
          },
        );
        return () => {
          ended = true;
          unsubscribe?.();
        };
      },
      handleDeepLinkLogin: async ({ idToken }) => {
        try {
          // The SDK would send an empty token on to the service.
          if (!idToken) throw new Error('The sign-in link carries no token');
          const service = await loadIdentity();
          const user = await service.signInWithToken(idToken);
          set({ user, loading: false });
        } catch (error) {
          console.error('[authStore] handleDeepLinkLogin error', error);
        }
      },
      signOut: async () => {
        const service = await loadIdentity();
        await service.signOutUser();
        set({ user: null });
      },
    }),
    {
      name: 'norvu-auth',
      version: 0,
      partialize: (state) => ({ user: state.user }),
    },
  ),
);
