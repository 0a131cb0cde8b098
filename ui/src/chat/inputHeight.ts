// The chat input's height: stored across restarts, dragged within limits, and the text field's share of it.
export const INPUT_HEIGHT_KEY = 'norvu-input-height';
export const DEFAULT_INPUT_HEIGHT = 160;
export const MIN_INPUT_HEIGHT = 60;
export const MAX_INPUT_HEIGHT = 400;

export const clampInputHeight = (h: number) => Math.min(MAX_INPUT_HEIGHT, Math.max(MIN_INPUT_HEIGHT, h));

export function readInputHeight(): number {
  const stored = Number.parseInt(window.localStorage.getItem(INPUT_HEIGHT_KEY) ?? '', 10);
  // a hand-edited value must not hide the field or cover the chat
  return Number.isFinite(stored) ? clampInputHeight(stored) : DEFAULT_INPUT_HEIGHT;
}

export function storeInputHeight(h: number) {
  window.localStorage.setItem(INPUT_HEIGHT_KEY, String(h));
}

/** Height while dragging: the start height plus how far the pointer moved up. */
export const draggedHeight = (startHeight: number, startY: number, y: number) =>
  clampInputHeight(startHeight + (startY - y));

/** The text field's height for its content and the input's height. */
export const textFieldHeight = (contentHeight: number, inputHeight: number) =>
  Math.max(60, Math.min(contentHeight, inputHeight - 60));
