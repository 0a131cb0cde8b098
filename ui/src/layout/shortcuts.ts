import { viewForKey, type ViewId } from './views';

export interface ShortcutActions {
  showView: (id: ViewId) => void;
  toggleChat: () => void;
  toggleSidebar: () => void;
}

type KeyLike = Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey'> & { target?: EventTarget | null };

// Text fields and the code editor: a "g" typed there is text, not a prefix.
const EDITABLE = 'input, textarea, [contenteditable]:not([contenteditable="false"]), .monaco-editor';

function inEditableField(target: EventTarget | null | undefined): boolean {
  return typeof Element !== 'undefined' && target instanceof Element && target.closest(EDITABLE) !== null;
}

/**
 * The document-wide key handler. "g" then a key switches views, except while
 * the focus is in an editable field; Ctrl/Cmd+\ and Ctrl/Cmd+B act everywhere.
 */
export function createShortcutHandler(actions: ShortcutActions): (event: KeyLike) => void {
  let armed = false;
  return (event) => {
    const wasArmed = armed;
    armed = false;
    const command = event.metaKey || event.ctrlKey;

    if (event.key === 'g' && !command) armed = !inEditableField(event.target);
    else if (command && event.key === '\\') actions.toggleChat();
    else if (command && (event.key === 'b' || event.key === 'B')) actions.toggleSidebar();

    if (wasArmed) {
      const view = viewForKey(event.key);
      if (view) actions.showView(view);
    }
  };
}
