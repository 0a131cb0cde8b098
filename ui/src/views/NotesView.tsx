// The Notes view: the vault tree alone under its header.
import '../styles/vault.css';
import { Plus } from 'lucide-react';
import { LazyFileTree } from '../tree/LazyFileTree';

export function NotesView() {
  return (
    <div className="notes-view">
      <div className="notes-view__header">
        <h1 className="notes-view__title">Notes</h1>
        <button type="button" className="b3-button b3-button--secondary">
          <Plus size={14} />
          New Note
        </button>
      </div>
      <div className="notes-view__tree">
        <LazyFileTree />
      </div>
    </div>
  );
}
