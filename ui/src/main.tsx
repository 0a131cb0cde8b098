import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { installSignIn } from './auth';
import { applyTheme } from './services/theme';
import './index.css';
import './styles/app.css';

// colours must be right in the very first frame
applyTheme();
installSignIn();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
