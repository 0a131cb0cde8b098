// The vault as a tree: header buttons, the new-folder form, the rows and the right-click menu.
import { FilePlus, FolderOpen, FolderPlus, RefreshCw, Upload } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { Tree, type TreeApi } from 'react-arborist';
import { pickUploadFiles } from '../services/commands';
import { openFolderState, setFolderOpen, useStore } from '../stores/store';
import { ContextMenu } from './ContextMenu';
import { FileTreeNode } from './FileTreeNode';
import { NewFolderForm } from './NewFolderForm';
import { createNewFile, deleteNode, renameNode, uploadInto } from './treeActions';
import { isRoot, menuFolder, rootNode, targetFolder, toTreeNodes, type MenuNode, type TreeNode } from './treeRules';

interface MenuState {
  x: number;
  y: number;
  node: MenuNode;
}

export function FileTree() {
  const files = useStore((s) => s.files);
  const vaultPath = useStore((s) => s.vaultPath);
  const selectedFile = useStore((s) => s.selectedFile);
  const isLoading = useStore((s) => s.isLoading);
  const openVaultPicker = useStore((s) => s.openVaultPicker);
  const loadFiles = useStore((s) => s.loadFiles);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [form, setForm] = useState<{ folder: string; seq: number } | null>(null);
  // Each New Folder starts the form afresh, also for the folder already shown.
  const showForm = (folder: string) => setForm((f) => ({ folder, seq: (f?.seq ?? 0) + 1 }));
  const treeRef = useRef<TreeApi<TreeNode> | null>(null);
  const nodes = useMemo(() => toTreeNodes(files), [files]);
  // folders the user opened before the tree was last built open again
  const [initialOpen] = useState(openFolderState);

  useEffect(() => {
    const onFocus = () => {
      if (useStore.getState().vaultPath) void useStore.getState().loadFiles();
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, []);

  const target = () => targetFolder(selectedFile, vaultPath ?? '');

  const refresh = async () => {
    if (!vaultPath || refreshing) return;
    setRefreshing(true);
    try {
      await loadFiles();
    } finally {
      setRefreshing(false);
    }
  };

  const upload = async () => {
    if (!vaultPath || uploading) return;
    const folder = target();
    let paths: string[] | null;
    try {
      paths = await pickUploadFiles();
    } catch (error) {
      console.error('File picker error:', error);
      return;
    }
    if (!paths || paths.length === 0) return;
    setUploading(true);
    try {
      await uploadInto(folder, paths);
    } finally {
      setUploading(false);
    }
  };

  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    const row = (event.target as Element).closest('[data-node-id]');
    const id = row?.getAttribute('data-node-id');
    const known = id ? treeRef.current?.get(id) : null;
    if (known) setMenu({ x: event.clientX, y: event.clientY, node: known.data });
    else if (vaultPath) setMenu({ x: event.clientX, y: event.clientY, node: rootNode(vaultPath) });
  };

  const title = vaultPath ? vaultPath.slice(vaultPath.lastIndexOf('/') + 1) || vaultPath : 'No Vault';

  let area: JSX.Element;
  if (!vaultPath) {
    area = (
      <div className="tree-empty">
        <FolderOpen size={48} className="tree-empty__icon" />
        <div>Open a vault to get started</div>
        <button type="button" className="b3-button tree-empty__button" onClick={() => void openVaultPicker()}>
          Open Vault
        </button>
      </div>
    );
  } else if (isLoading && nodes.length === 0) {
    // a reload keeps the rows in place: rebuilding the tree would close every folder
    area = <div className="tree-empty">Loading...</div>;
  } else if (nodes.length === 0) {
    area = (
      <div className="tree-empty">
        <div>No files found</div>
        <div className="tree-empty__hint">Right-click to create a new file</div>
      </div>
    );
  } else {
    area = (
      <Tree<TreeNode>
        ref={treeRef}
        data={nodes}
        openByDefault={false}
        initialOpenState={initialOpen}
        onToggle={(id) => setFolderOpen(id, treeRef.current?.isOpen(id) ?? false)}
        height={600}
        width="100%"
        indent={12}
        rowHeight={28}
        paddingTop={4}
        paddingBottom={4}
        selection={selectedFile ?? undefined}
        onRename={({ id, name, node }) => renameNode(id, node.data.name, name)}
      >
        {FileTreeNode}
      </Tree>
    );
  }

  return (
    <div className="file-tree">
      <div className="dock__header">
        <span className="dock__title fn__ellipsis">{title}</span>
        <div className="dock__actions">
          {vaultPath && (
            <>
              <button
                type="button"
                className="dock__button"
                title="新建文件"
                onClick={() => void createNewFile(target())}
              >
                <FilePlus size={14} />
              </button>
              <button type="button" className="dock__button" title="新建文件夹" onClick={() => showForm(target())}>
                <FolderPlus size={14} />
              </button>
              <button
                type="button"
                className="dock__button"
                title="上传文件"
                disabled={uploading}
                onClick={() => void upload()}
              >
                <Upload size={14} className={uploading ? 'spin' : undefined} />
              </button>
              <button
                type="button"
                className="dock__button"
                title="Refresh"
                disabled={refreshing}
                onClick={() => void refresh()}
              >
                <RefreshCw size={14} className={refreshing ? 'spin' : undefined} />
              </button>
            </>
          )}
          <button type="button" className="dock__button" title="Open Vault" onClick={() => void openVaultPicker()}>
            <FolderOpen size={14} />
          </button>
        </div>
      </div>
      {form && <NewFolderForm key={form.seq} folder={form.folder} onClose={() => setForm(null)} />}
      <div className="tree-container" onContextMenu={onContextMenu}>
        {area}
      </div>
      {menu && (
        <ContextMenu
          {...menu}
          onClose={() => setMenu(null)}
          onNewFile={() => void createNewFile(menuFolder(menu.node))}
          onNewFolder={() => showForm(menuFolder(menu.node))}
          onRename={() => {
            if (!isRoot(menu.node)) void treeRef.current?.edit(menu.node.id);
          }}
          onDelete={() => void deleteNode(menu.node)}
        />
      )}
    </div>
  );
}
