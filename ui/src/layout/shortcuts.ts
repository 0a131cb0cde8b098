import { viewForKey, type ViewId } from './views';

export interface ShortcutActions {
  showView: (id: ViewId) => void;
  toggleChat: () => void;
  toggleSidebar: () => void;
}

type KeyLike = Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey'>;

/**
 * The document-wide key handler. It ignores focus on purpose, so "g" then a
 * key switches views even while typing; the keys still reach the field.
 */
export function createShortcutHandler(actions: ShortcutActions): (event: KeyLike) => void {
  let armed = false;
  return (event) => {
    const wasArmed = armed;
    armed = false;
    const command = event.metaKey || event.ctrlKey;

    if (event.key === 'g' && !command) armed = true;
    else if (command && event.key === '\\') actions.toggleChat();
    else if (command && (event.key === 'b' || event.key === 'B')) actions.toggleSidebar();

    if (wasArmed) {
      const view = viewForKey(event.key);
      if (view) actions.showView(view);
    }
  };
}
