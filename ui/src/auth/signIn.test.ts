import { describe, expect, it, vi } from 'vitest';
import { handleAuthCallback, parseAuthCallback, provideSignIn, signIn } from './signIn';

describe('auth callback', () => {
  it('reads the five parameters, absent ones as empty', () => {
    expect(parseAuthCallback('norvu://auth/callback?idToken=t1&email=a%40b.c&uid=u')).toEqual({
      idToken: 't1',
      email: 'a@b.c',
      displayName: '',
      photoURL: '',
      uid: 'u',
    });
  });

  it('hands the parameters to the sign-in seam; a non-URL is only logged', () => {
    const previous = signIn();
    const handleDeepLinkLogin = vi.fn();
    provideSignIn({ ...previous, handleDeepLinkLogin });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      handleAuthCallback('norvu://auth?idToken=x');
      expect(handleDeepLinkLogin).toHaveBeenCalledWith(expect.objectContaining({ idToken: 'x' }));
      handleAuthCallback('not a url');
      expect(handleDeepLinkLogin).toHaveBeenCalledTimes(1);
      expect(error).toHaveBeenCalledWith('[App] Failed to parse auth callback', expect.anything());
    } finally {
      provideSignIn(previous);
    }
  });
});
