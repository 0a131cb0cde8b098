import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { applyTheme } from './services/theme';
import './index.css';

applyTheme();

function Placeholder() {
  return (
    <main className="flex h-full items-center justify-center">
      <p>Norvu is starting. The interface is still being built.</p>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);
