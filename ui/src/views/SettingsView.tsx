import { useStore } from '../stores/store';
import type { ThemeMode } from '../services/theme';

const THEME_LABELS: Record<ThemeMode, string> = {
  auto: 'Auto (follows system)',
  light: 'Light',
  dark: 'Dark',
};

export function SettingsView() {
  const vaultPath = useStore((s) => s.vaultPath);
  const themeMode = useStore((s) => s.themeMode);
  const openVaultPicker = useStore((s) => s.openVaultPicker);
  const cycleTheme = useStore((s) => s.cycleTheme);

  return (
    <div className="settings-view">
      <div className="settings-view__inner">
        <h1 className="settings-view__title">Settings</h1>

        <section className="settings-section">
          <h2 className="settings-section__title">Vault</h2>
          <div className="settings-row">
            <div>
              <div className="settings-row__label">Current Vault</div>
              <div className="settings-row__value" data-testid="settings-vault-path">
                {vaultPath || 'No vault selected'}
              </div>
            </div>
            <button type="button" className="b3-button b3-button--secondary" onClick={() => void openVaultPicker()}>
              Change Vault
            </button>
          </div>
        </section>

        <section className="settings-section">
          <h2 className="settings-section__title">Appearance</h2>
          <div className="settings-row">
            <div>
              <div className="settings-row__label">Theme</div>
              <div className="settings-row__value" data-testid="settings-theme">
                Current: {THEME_LABELS[themeMode]}
              </div>
            </div>
            <button type="button" className="b3-button b3-button--secondary" onClick={cycleTheme}>
              Cycle Theme
            </button>
          </div>
        </section>
      </div>
    </div>
  );
}
