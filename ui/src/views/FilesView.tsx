// The Files view: the tree in a side column beside the editor pane.
import '../styles/vault.css';
import { LazyEditorPane } from '../editor/LazyEditorPane';
import { LazyFileTree } from '../tree/LazyFileTree';

export function FilesView() {
  return (
    <div className="files-view">
      <div className="files-view__side">
        <h2 className="files-view__title">Files</h2>
        <div className="files-view__tree">
          <LazyFileTree />
        </div>
      </div>
      <div className="files-view__editor">
        <LazyEditorPane />
      </div>
    </div>
  );
}
