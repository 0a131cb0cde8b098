import { useEffect, useRef, useState } from 'react';
import { checkClaudeStatus, runClaudeSetup } from '../services/commands';
import { SetupSteps } from './SetupSteps';

export type SetupPhase = 'checking' | 'needs-setup' | 'setting-up' | 'ready';

export const FIRST_POLL_DELAY_MS = 2000;
export const POLL_INTERVAL_MS = 1000;
export const MAX_POLLS = 1000;
export const CLOSE_AFTER_CHECK_MS = 2000;
export const CLOSE_AFTER_POLL_MS = 1000;

const TIMED_OUT = 'Setup verification timed out. Please check if Claude was installed correctly.';

const STEPS: [string, string][] = [
  ['Download & Install', 'Automatically download Claude CLI'],
  ['Browser Login', 'Complete Claude account authentication in browser'],
  ['Done!', 'Use Claude features in Norvu'],
];

export function ClaudeSetupModal({ onClose }: { onClose: () => void }) {
  const [phase, setPhase] = useState<SetupPhase>('checking');
  const [error, setError] = useState<string | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const alive = useRef(true);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  const later = (ms: number, fn: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      if (alive.current) fn();
    }, ms);
    timers.current.add(timer);
  };

  useEffect(() => {
    alive.current = true;
    const pending = timers.current;
    setPhase('checking');
    checkClaudeStatus().then(
      (status) => {
        if (!alive.current) return;
        if (status.installed && status.authenticated) {
          setPhase('ready');
          later(CLOSE_AFTER_CHECK_MS, () => onCloseRef.current());
        } else {
          setPhase('needs-setup');
        }
      },
      (err) => {
        if (!alive.current) return;
        setError(`Failed to check Claude status: ${err}`);
        setPhase('needs-setup');
      },
    );
    return () => {
      alive.current = false;
      pending.forEach(clearTimeout);
      pending.clear();
    };
  }, []);

  const poll = (count: number) => {
    checkClaudeStatus().then(
      (status) => {
        if (!alive.current) return;
        if (status.installed && status.authenticated) {
          setPhase('ready');
          later(CLOSE_AFTER_POLL_MS, () => onCloseRef.current());
        } else if (count < MAX_POLLS) {
          later(POLL_INTERVAL_MS, () => poll(count + 1));
        } else {
          setError(TIMED_OUT);
          setPhase('needs-setup');
        }
      },
      (err) => {
        if (!alive.current) return;
        if (count < MAX_POLLS) {
          later(POLL_INTERVAL_MS, () => poll(count + 1));
        } else {
          setError(`Failed to verify Claude: ${err}`);
          setPhase('needs-setup');
        }
      },
    );
  };

  const startSetup = async () => {
    setPhase('setting-up');
    try {
      await runClaudeSetup();
    } catch (err) {
      if (!alive.current) return;
      setError(`Setup failed: ${err}`);
      setPhase('needs-setup');
      return;
    }
    later(FIRST_POLL_DELAY_MS, () => poll(1));
  };

  return (
    <div className="setup-overlay" role="presentation">
      <div className="setup-box setup-box--claude" role="dialog" aria-modal="true" data-phase={phase}>
        {phase === 'checking' && (
          <>
            <div className="setup-spinner" />
            <h2 className="setup-heading">Checking Claude Environment...</h2>
            <p className="setup-text">Verifying Claude CLI installation and authentication status...</p>
          </>
        )}
        {phase === 'needs-setup' && (
          <>
            <div className="setup-sign setup-sign--pulse">⚠️</div>
            <h2 className="setup-heading">Claude Setup Required</h2>
            <p className="setup-text">
              Norvu requires the Claude CLI to work. We will automatically install and authenticate it for you.
            </p>
            {error && <div className="setup-error">{error}</div>}
            <SetupSteps items={STEPS} marker={(i) => <span className="setup-step__number">{i + 1}</span>} />
            <div className="setup-actions">
              <button type="button" className="b3-button setup-button" onClick={() => void startSetup()}>
                Start Setup
              </button>
              <button type="button" className="b3-button b3-button--secondary setup-button" onClick={() => onClose()}>
                Try Later
              </button>
            </div>
          </>
        )}
        {phase === 'setting-up' && (
          <>
            <div className="setup-spinner" />
            <h2 className="setup-heading">Setting Up Claude...</h2>
            <p className="setup-text">Terminal window opened. Please wait for installation to complete.</p>
            <p className="setup-hint">If browser login is required, follow the prompts.</p>
          </>
        )}
        {phase === 'ready' && (
          <>
            <div className="setup-check">✓</div>
            <h2 className="setup-heading">Claude is Ready!</h2>
            <p className="setup-text">Claude CLI has been successfully installed and authenticated.</p>
            <p className="setup-text">Norvu can now use all Claude features.</p>
          </>
        )}
      </div>
    </div>
  );
}
