// Where a link clicked in a preview leads: outside the app, nowhere, or to a file of the vault.

export type LinkAction =
  | { kind: 'web'; url: string }
  | { kind: 'mail'; url: string }
  | { kind: 'none' }
  | { kind: 'open'; path: string; name: string };

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    // a stray "%" is part of the name
    return text;
  }
}

function parentOf(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash >= 0 ? path.slice(0, slash) : '';
}

/**
 * Resolves a link target against the open file (for "./" and "../") or the
 * vault (for everything else). Targets arrive percent-encoded and may carry
 * "#…" or "?…", which name no file.
 */
export function resolveLink(target: string, openFile: string | null, vaultPath: string | null): LinkAction {
  const lower = target.toLowerCase();
  if (lower.startsWith('http://') || lower.startsWith('https://')) return { kind: 'web', url: target };
  if (lower.startsWith('mailto:')) return { kind: 'mail', url: target };
  if (target.startsWith('#')) return { kind: 'none' };

  const cut = target.search(/[?#]/);
  const link = decode(cut >= 0 ? target.slice(0, cut) : target);
  if (!link) return { kind: 'none' };

  const vault = vaultPath ?? '';
  const base = openFile ? parentOf(openFile) : vault;
  let path: string;
  if (link.startsWith('./')) {
    path = `${base}/${link.slice(2)}`;
  } else if (link.startsWith('../')) {
    let folder = base;
    let rest = link;
    while (rest.startsWith('../')) {
      rest = rest.slice(3);
      folder = parentOf(folder);
    }
    path = `${folder}/${rest}`;
  } else if (link.startsWith('/')) {
    path = vault + link;
  } else {
    path = `${vault}/${link}`;
  }

  const name = path.slice(path.lastIndexOf('/') + 1);
  if (!name.includes('.')) return { kind: 'open', path: `${path}.md`, name: `${name}.md` };
  return { kind: 'open', path, name };
}
