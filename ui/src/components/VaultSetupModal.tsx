import { useEffect, useRef, useState } from 'react';
import { useStore } from '../stores/store';
import { SetupSteps } from './SetupSteps';

export const VAULT_CLOSE_DELAY_MS = 500;

const FEATURES: [string, string][] = [
  ['File Management', 'Access and edit files in your workspace'],
  ['Task Tracking', 'Organize tasks and projects in your workspace'],
  ['AI-Powered Chat', 'Use Claude to help with your work'],
];

export function VaultSetupModal({ onClose }: { onClose: () => void }) {
  const vaultPath = useStore((s) => s.vaultPath);
  const openVaultPicker = useStore((s) => s.openVaultPicker);
  const [selecting, setSelecting] = useState(false);
  const lastSeen = useRef<string | null>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    if (!selecting || !vaultPath || vaultPath === lastSeen.current) return;
    lastSeen.current = vaultPath;
    const timer = setTimeout(() => onCloseRef.current(), VAULT_CLOSE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [selecting, vaultPath]);

  const choose = async () => {
    setSelecting(true);
    try {
      const chosen = await openVaultPicker();
      if (!chosen) setSelecting(false);
    } catch (error) {
      console.error('Failed to select vault:', error);
      setSelecting(false);
    }
  };

  return (
    <div className="setup-overlay setup-overlay--vault" role="presentation">
      <div className="setup-box setup-box--vault" role="dialog" aria-modal="true">
        <div className="setup-sign setup-sign--vault">📁</div>
        <h2 className="setup-heading">Set Up Your Workspace</h2>
        <p className="setup-text">
          Choose a folder to use as your workspace. This is where Norvu will manage your files, tasks, and projects.
        </p>
        <SetupSteps items={FEATURES} marker={() => <span className="setup-check-small">✓</span>} />
        <div className="setup-actions setup-actions--column">
          <button type="button" className="b3-button setup-button" disabled={selecting} onClick={() => void choose()}>
            {selecting ? 'Selecting...' : 'Choose Workspace Folder'}
          </button>
          <button
            type="button"
            className="b3-button b3-button--secondary setup-button"
            disabled={selecting}
            onClick={() => onClose()}
          >
            Set Up Later
          </button>
        </div>
        <p className="setup-hint">You can change your workspace anytime in Settings.</p>
      </div>
    </div>
  );
}
