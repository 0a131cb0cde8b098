import type { ComponentType } from 'react';
import { SignInButton } from './SignInButton';

export interface DeepLinkLogin {
  idToken: string;
  email: string;
  displayName: string;
  photoURL: string;
  uid: string;
}

export interface SidebarUserProps {
  collapsed: boolean;
  onLoginClick: () => void;
}

/**
 * What the app shell needs from sign-in. The sign-in store plugs itself in with
 * provideSignIn; until then nobody is signed in and the sidebar offers "Sign in".
 */
export interface SignInSeam {
  init: () => () => void;
  handleDeepLinkLogin: (params: DeepLinkLogin) => Promise<void> | void;
  SidebarUser: ComponentType<SidebarUserProps>;
}

const signedOut: SignInSeam = {
  init: () => () => {},
  handleDeepLinkLogin: () => {},
  SidebarUser: SignInButton,
};

let current: SignInSeam = signedOut;

export function provideSignIn(seam: SignInSeam): void {
  current = seam;
}

export function signIn(): SignInSeam {
  return current;
}

/** Reads the five callback parameters of a norvu://auth URL; absent ones are empty. */
export function parseAuthCallback(url: string): DeepLinkLogin {
  const params = new URL(url).searchParams;
  const get = (key: string) => params.get(key) ?? '';
  return {
    idToken: get('idToken'),
    email: get('email'),
    displayName: get('displayName'),
    photoURL: get('photoURL'),
    uid: get('uid'),
  };
}

export function handleAuthCallback(payload: unknown): void {
  let params: DeepLinkLogin;
  try {
    params = parseAuthCallback(String(payload));
  } catch (error) {
    console.error('[App] Failed to parse auth callback', error);
    return;
  }
  void current.handleDeepLinkLogin(params);
}
