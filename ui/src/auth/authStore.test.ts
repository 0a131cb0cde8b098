import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setupHarness } from '../test/harness';

// A stand-in for the identity SDK: reports go to every onAuthStateChanged subscriber.
const sdk = vi.hoisted(() => {
  const listeners = new Set<(user: unknown) => void>();
  return {
    listeners,
    report: (user: unknown) => listeners.forEach((l) => l(user)),
    apps: [] as unknown[],
    initializeApp: vi.fn((config: unknown) => ({ name: 'created', config })),
    initializeAuth: vi.fn((_app: unknown, _deps: unknown) => ({ kind: 'auth' })),
    connectAuthEmulator: vi.fn(),
    signInWithCustomToken: vi.fn(),
    signOut: vi.fn(async () => {}),
  };
});

vi.mock('firebase/app', () => ({ getApps: () => sdk.apps, initializeApp: sdk.initializeApp }));
vi.mock('firebase/auth', () => ({
  initializeAuth: sdk.initializeAuth,
  connectAuthEmulator: sdk.connectAuthEmulator,
  indexedDBLocalPersistence: 'indexedDB',
  browserLocalPersistence: 'local',
  onAuthStateChanged: (_auth: unknown, fn: (user: unknown) => void) => {
    sdk.listeners.add(fn);
    return () => sdk.listeners.delete(fn);
  },
  signInWithCustomToken: sdk.signInWithCustomToken,
  signOut: sdk.signOut,
}));

const ada = { uid: 'u1', email: 'ada@example.com', displayName: 'Ada Lovelace', photoURL: null };
const link = (idToken: string) => ({
  idToken,
  email: 'url@example.com',
  displayName: 'From URL',
  photoURL: '',
  uid: 'url',
});

// A fresh store and identity module, so each test sees the SDK set up anew.
async function freshStore() {
  vi.resetModules();
  return (await import('./authStore')).useAuthStore;
}

// The identity module is a lazy chunk: wait for it and what follows its load.
async function settle() {
  await vi.dynamicImportSettled();
  await new Promise((r) => setTimeout(r, 0));
}

beforeEach(() => {
  setupHarness();
  sdk.listeners.clear();
  sdk.apps = [];
  delete window.__NORVU_TEST_AUTH_EMULATOR__;
});
afterEach(() => vi.clearAllMocks());

describe('identity service set-up', () => {
  it('uses initializeAuth with IndexedDB then local persistence, and the first existing app', async () => {
    const existing = { name: 'existing' };
    sdk.apps = [existing, { name: 'second' }];
    const store = await freshStore();
    store.getState().init();
    await settle();
    expect(sdk.initializeApp).not.toHaveBeenCalled();
    expect(sdk.initializeAuth).toHaveBeenCalledWith(existing, { persistence: ['indexedDB', 'local'] });
    expect(sdk.connectAuthEmulator).not.toHaveBeenCalled();
  });

  it('without a usable configuration reports signed out and logs once', async () => {
    sdk.initializeAuth.mockImplementationOnce(() => {
      throw new Error('auth/invalid-api-key');
    });
    localStorage.setItem('norvu-auth', JSON.stringify({ state: { user: ada }, version: 0 }));
    const store = await freshStore();
    expect(store.getState().user).toEqual(ada);
    store.getState().init()();
    store.getState().init();
    await settle();
    expect(store.getState()).toMatchObject({ user: null, loading: false });
    expect(console.error).toHaveBeenCalledTimes(1);
    await store.getState().handleDeepLinkLogin(link('token'));
    expect(store.getState().user).toBeNull();
    expect(console.error).toHaveBeenLastCalledWith('[authStore] handleDeepLinkLogin error', expect.any(Error));
  });

  it('in test runs talks to the local stand-in before anything else', async () => {
    window.__NORVU_TEST_AUTH_EMULATOR__ = 'http://127.0.0.1:9099';
    const store = await freshStore();
    store.getState().init();
    await settle();
    expect(sdk.initializeApp.mock.calls[0][0]).toMatchObject({ apiKey: 'test-api-key' });
    expect(sdk.connectAuthEmulator).toHaveBeenCalledWith({ kind: 'auth' }, 'http://127.0.0.1:9099', {
      disableWarnings: true,
    });
  });
});

describe('authStore', () => {
  it('stays loading until the first report, even with a stored user; the report replaces it', async () => {
    localStorage.setItem('norvu-auth', JSON.stringify({ state: { user: ada }, version: 0 }));
    const store = await freshStore();
    const stop = store.getState().init();
    expect(store.getState()).toMatchObject({ user: ada, loading: true });
    await settle();
    expect(store.getState().loading).toBe(true);
    sdk.report(null);
    expect(store.getState()).toMatchObject({ user: null, loading: false });
    sdk.report({ uid: 'u2', email: null, displayName: 'B', photoURL: 'https://x/p.png', extra: 1 });
    expect(store.getState().user).toEqual({ uid: 'u2', email: null, displayName: 'B', photoURL: 'https://x/p.png' });
    stop();
    expect(sdk.listeners.size).toBe(0);
  });

  it('persists only the user, as {"state":{"user"},"version":0}', async () => {
    const store = await freshStore();
    store.getState().init();
    await settle();
    sdk.report(ada);
    expect(JSON.parse(localStorage.getItem('norvu-auth')!)).toEqual({ state: { user: ada }, version: 0 });
  });

  it('signs in with the service user, not the one the link names', async () => {
    sdk.signInWithCustomToken.mockResolvedValueOnce({ user: { ...ada, email: undefined } });
    const store = await freshStore();
    await store.getState().handleDeepLinkLogin(link('good-token'));
    expect(sdk.signInWithCustomToken).toHaveBeenCalledWith({ kind: 'auth' }, 'good-token');
    expect(store.getState()).toMatchObject({ user: { ...ada, email: null }, loading: false });
  });

  it.each([
    ['an empty token', '', false],
    ['a refused token', 'bad', true],
  ])('%s leaves the user as they were', async (_name, token, reachesService) => {
    sdk.signInWithCustomToken.mockRejectedValue(new Error('auth/invalid-custom-token'));
    const store = await freshStore();
    for (const before of [null, ada]) {
      store.setState({ user: before });
      await store.getState().handleDeepLinkLogin(link(token));
      expect(store.getState().user).toEqual(before);
    }
    expect(sdk.signInWithCustomToken).toHaveBeenCalledTimes(reachesService ? 2 : 0);
    expect(console.error).toHaveBeenCalledWith('[authStore] handleDeepLinkLogin error', expect.any(Error));
  });

  it('signs out at the service, then clears the user; a refusal keeps them', async () => {
    const store = await freshStore();
    store.setState({ user: ada });
    sdk.signOut.mockRejectedValueOnce(new Error('auth/network-request-failed'));
    await expect(store.getState().signOut()).rejects.toThrow('network');
    expect(store.getState().user).toEqual(ada);
    await store.getState().signOut();
    expect(store.getState().user).toBeNull();
    expect(JSON.parse(localStorage.getItem('norvu-auth')!).state.user).toBeNull();
  });
});
