// The inline form that names a new folder, checked before anything reaches the back end.
import { FolderPlus } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTimeout } from '../lib/lifetime';
import { createDirectory } from '../services/commands';
import { errorText } from '../services/errors';
import { useStore } from '../stores/store';
import { createFolderFailure, entriesOf, nameProblem, newFolderHint } from './treeRules';

export function NewFolderForm({ folder, onClose }: { folder: string; onClose: () => void }) {
  const [name, setName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const focusLater = useTimeout();

  useEffect(() => {
    focusLater.set(() => input.current?.focus(), 50);
  }, [folder, focusLater]);

  const submit = async () => {
    const trimmed = name.trim();
    const { files, vaultPath, loadFiles } = useStore.getState();
    const problem = nameProblem(trimmed, entriesOf(folder, vaultPath ?? '', files));
    if (problem) {
      setError(problem);
      return;
    }
    try {
      await createDirectory(`${folder}/${trimmed}`);
      await loadFiles();
      onClose();
    } catch (err) {
      setError(createFolderFailure(errorText(err), trimmed));
    }
  };

  return (
    <div className="new-folder-form">
      <div className="new-folder-form__hint">{newFolderHint(folder)}</div>
      <div className="new-folder-form__row">
        <FolderPlus size={14} />
        <input
          ref={input}
          className={`new-folder-form__input${error ? ' new-folder-form__input--error' : ''}`}
          placeholder="文件夹名称..."
          value={name}
          onChange={(event) => {
            setName(event.target.value);
            setError(null);
          }}
          onKeyDown={(event) => {
            if (event.key === 'Enter') void submit();
            if (event.key === 'Escape') onClose();
          }}
        />
      </div>
      {error && <div className="new-folder-form__error">{error}</div>}
      <div className="new-folder-form__actions">
        <button type="button" className="b3-button" onClick={() => void submit()}>
          确认
        </button>
        <button type="button" className="b3-button b3-button--text" onClick={onClose}>
          取消
        </button>
      </div>
    </div>
  );
}
