// The identity service (auth only). Loaded on demand, so start-up does not carry the SDK.
import { getApps, initializeApp } from 'firebase/app';
import {
  browserLocalPersistence,
  connectAuthEmulator,
  indexedDBLocalPersistence,
  initializeAuth,
  onAuthStateChanged,
  signInWithCustomToken,
  signOut,
  type Auth,
  type User,
} from 'firebase/auth';
import { FIREBASE_CONFIG } from '../config';
import type { AuthUser } from './user';

declare global {
  interface Window {
    // Set by the shell's test-only page script: a local stand-in for the service.
    __NORVU_TEST_AUTH_EMULATOR__?: string;
  }
}

// The stand-in takes any key; a build without one still runs against it.
const TEST_API_KEY = 'test-api-key';

function createAuth(): Auth | null {
  const emulator = window.__NORVU_TEST_AUTH_EMULATOR__;
  const config = emulator && !FIREBASE_CONFIG.apiKey ? { ...FIREBASE_CONFIG, apiKey: TEST_API_KEY } : FIREBASE_CONFIG;
  try {
    const app = getApps()[0] ?? initializeApp(config);
    // Not getAuth: its popup and redirect helpers load a remote script and frame.
    const auth = initializeAuth(app, { persistence: [indexedDBLocalPersistence, browserLocalPersistence] });
    if (emulator) connectAuthEmulator(auth, emulator, { disableWarnings: true });
    return auth;
  } catch (error) {
    // Without a configured project the SDK throws here; the interface must still run.
    console.error('[auth] Identity service unavailable; nobody can sign in', error);
    return null;
  }
}

const auth = createAuth();

function toAuthUser(user: User): AuthUser {
  return {
    uid: user.uid ?? null,
    email: user.email ?? null,
    displayName: user.displayName ?? null,
    photoURL: user.photoURL ?? null,
  };
}

/** Reports the signed-in user (or null) now and on every change; returns the unsubscribe. */
export function watchUser(report: (user: AuthUser | null) => void): () => void {
  if (!auth) {
    report(null);
    return () => {};
  }
  return onAuthStateChanged(auth, (user) => report(user ? toAuthUser(user) : null));
}

export async function signInWithToken(token: string): Promise<AuthUser> {
  if (!auth) throw new Error('Identity service unavailable');
  const credential = await signInWithCustomToken(auth, token);
  return toAuthUser(credential.user);
}

export async function signOutUser(): Promise<void> {
  if (!auth) return;
  await signOut(auth);
}
