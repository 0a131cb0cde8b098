// Turns whatever a command or library rejected with into the text shown or logged.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** A file command failed because the file or folder is not there. */
export function isNotFound(error: unknown): boolean {
  return /\(os error 2\)|File does not exist|Path does not exist/.test(errorText(error));
}
