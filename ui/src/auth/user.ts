// The signed-in user as the interface keeps it, and the initials its avatar shows.

export interface AuthUser {
  uid: string | null;
  email: string | null;
  displayName: string | null;
  photoURL: string | null;
}

// Whole characters, so a name starting with an emoji or a surrogate pair stays intact.
const firstChar = (text: string) => Array.from(text)[0] ?? '';

export function initials(user: Pick<AuthUser, 'displayName' | 'email'>): string {
  const words = (user.displayName ?? '').split(/\s+/).filter(Boolean);
  if (words.length > 0) {
    return words
      .slice(0, 2)
      .map((word) => firstChar(word).toUpperCase())
      .join('');
  }
  if (user.email) return firstChar(user.email).toUpperCase();
  return '?';
}

/** The row's tooltip and main line: the display name, else the e-mail, else nothing. */
export function userLabel(user: Pick<AuthUser, 'displayName' | 'email'>): string {
  return user.displayName || user.email || '';
}
