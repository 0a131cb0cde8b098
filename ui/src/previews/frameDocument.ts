// The complete page a sandboxed content frame shows, with its own content security policy first.

// Scripts and styles of the page itself may run; nothing may load from our own schemes
// (a vault file as an image or a script), from the app, or anywhere but the web and data.
export const FRAME_CSP =
  "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: blob: https: http:; font-src data:";

export function frameDocument(style: string, body: string): string {
  return (
    '<!DOCTYPE html><html><head>' +
    `<meta http-equiv="Content-Security-Policy" content="${FRAME_CSP}">` +
    '<meta charset="utf-8">' +
    `<style>${style}</style></head><body>${body}</body></html>`
  );
}
