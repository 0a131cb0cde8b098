// Plugs the sign-in store and its sidebar control into the app shell's sign-in seam.
import { useAuthStore } from './authStore';
import { provideSignIn } from './signIn';
import { SidebarUser } from './SidebarUser';

export function installSignIn(): void {
  provideSignIn({
    init: () => useAuthStore.getState().init(),
    handleDeepLinkLogin: (params) => useAuthStore.getState().handleDeepLinkLogin(params),
    SidebarUser,
  });
}
