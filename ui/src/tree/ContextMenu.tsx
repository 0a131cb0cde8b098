// The tree's right-click menu, at the pointer; a press outside it or Escape closes it.
import { FilePlus, FolderPlus, Pencil, Trash2 } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useLatest } from '../lib/lifetime';
import { isRoot, type MenuNode } from './treeRules';

export interface ContextMenuProps {
  x: number;
  y: number;
  node: MenuNode;
  onClose: () => void;
  onNewFile: () => void;
  onNewFolder: () => void;
  onRename: () => void;
  onDelete: () => void;
}

export function ContextMenu({ x, y, node, onClose, onNewFile, onNewFolder, onRename, onDelete }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const close = useLatest(onClose);

  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) close.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close.current();
    };
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [close]);

  const choose = (action: () => void) => () => {
    onClose();
    action();
  };
  const root = isRoot(node);

  return (
    <div className="context-menu" ref={ref} style={{ left: x, top: y }} role="menu">
      <button type="button" className="context-menu__item" role="menuitem" onClick={choose(onNewFile)}>
        <FilePlus size={14} />
        New File
      </button>
      <button type="button" className="context-menu__item" role="menuitem" onClick={choose(onNewFolder)}>
        <FolderPlus size={14} />
        New Folder
      </button>
      {!root && (
        <>
          <div className="context-menu__separator" />
          <button type="button" className="context-menu__item" role="menuitem" onClick={choose(onRename)}>
            <Pencil size={14} />
            Rename
          </button>
          <div className="context-menu__separator" />
          <button
            type="button"
            className="context-menu__item context-menu__item--danger"
            role="menuitem"
            onClick={choose(onDelete)}
          >
            <Trash2 size={14} />
            Delete
          </button>
        </>
      )}
    </div>
  );
}
