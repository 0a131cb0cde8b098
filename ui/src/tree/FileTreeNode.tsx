// One row of the file tree: toggle, icon and name, or the rename input while renaming.
import { ChevronRight } from 'lucide-react';
import type { MouseEvent } from 'react';
import type { NodeRendererProps } from 'react-arborist';
import { useStore } from '../stores/store';
import { NodeIcon } from './fileIcons';
import { renameSelection, type TreeNode } from './treeRules';

const LEVEL_INDENT = 12;

export function FileTreeNode({ node, style, dragHandle }: NodeRendererProps<TreeNode>) {
  const selected = useStore((s) => s.selectedFile === node.data.path);
  const { data } = node;

  const onClick = (event: MouseEvent) => {
    // the arrow keys move on from the row clicked, without a Tab first
    node.focus();
    (event.currentTarget.closest('[role="tree"]') as HTMLElement | null)?.focus({ preventScroll: true });
    const { openFile, loadFolderChildren } = useStore.getState();
    if (!data.isDir) {
      void openFile(data.path, data.name);
      return;
    }
    node.toggle();
    // A folder that is not open now was never loaded (a leaf) or was just closed.
    if (!node.tree.isOpen(node.id) || node.isLeaf) void loadFolderChildren(data.path);
  };

  const onToggle = (event: MouseEvent) => {
    event.stopPropagation();
    node.toggle();
  };

  const className = `tree-node${selected ? ' tree-node--selected' : ''}${node.isEditing ? ' tree-node--editing' : ''}`;

  return (
    <div style={style} ref={dragHandle} data-node-id={node.id} data-node-path={data.path} className={className}>
      <div className="tree-node__content" style={{ paddingLeft: node.level * LEVEL_INDENT }} onClick={onClick}>
        <span className="tree-node__toggle" onClick={data.isDir ? onToggle : undefined}>
          {data.isDir ? (
            <ChevronRight size={14} className={node.isOpen ? 'tree-node__chevron--open' : undefined} />
          ) : null}
        </span>
        <span className="tree-node__icon">
          <NodeIcon name={data.name} isDir={data.isDir} isOpen={node.isOpen} />
        </span>
        {node.isEditing ? (
          <input
            className="tree-node__input"
            defaultValue={data.name}
            autoFocus
            onClick={(event) => event.stopPropagation()}
            onFocus={(event) => event.currentTarget.setSelectionRange(...renameSelection(data.name, data.isDir))}
            onBlur={() => node.reset()}
            onKeyDown={(event) => {
              if (event.key === 'Escape') node.reset();
              if (event.key === 'Enter') void node.submit(event.currentTarget.value);
            }}
          />
        ) : (
          <span className="tree-node__name">{data.name}</span>
        )}
      </div>
    </div>
  );
}
