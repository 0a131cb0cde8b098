// Path helpers the previews share.
export function lastSegment(path: string): string {
  const parts = path.split('/');
  return parts[parts.length - 1];
}
