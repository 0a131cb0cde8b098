export const CHAT_WIDTH_KEY = 'norvu-chat-width';
export const CHAT_WIDTH_DEFAULT = 380;
export const CHAT_WIDTH_MIN = 280;
export const CHAT_WIDTH_MAX = 600;

export function clampChatWidth(width: number): number {
  return Math.min(CHAT_WIDTH_MAX, Math.max(CHAT_WIDTH_MIN, Math.round(width)));
}

export function readChatWidth(): number {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(CHAT_WIDTH_KEY);
  } catch {
    // no storage: use the default
  }
  const width = stored === null ? NaN : parseInt(stored, 10);
  return Number.isFinite(width) ? clampChatWidth(width) : CHAT_WIDTH_DEFAULT;
}

/** Width for a pointer at clientX when the layout's right edge is at right. */
export function chatWidthAt(right: number, clientX: number): number {
  return clampChatWidth(right - clientX);
}

export function storeChatWidth(width: number): void {
  try {
    localStorage.setItem(CHAT_WIDTH_KEY, String(width));
  } catch {
    // the width still applies for this page
  }
}
