import './styles/styles.css';
import './styles/theme.css';
import './styles/modal.css';
import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { setupTheme } from './theme/setup';
import { ShellFirstView, shellFirstViewApplies } from './shell/ShellFirstView';

// The theme is settled before the first render, so nothing paints in the wrong colours.
setupTheme();

function failed(root: Root | null, mount: HTMLElement, error: unknown): void {
  // Registering failed: leave an empty view and let the page's error listeners see the cause.
  try {
    (root ?? createRoot(mount)).render(null);
  } catch {
    // nothing more to show
  }
  setTimeout(() => {
    throw error;
  });
}

// This script carries only what the shell's first view needs; the rest of the interface loads
// while that view paints and then takes over the same root.
const mount = document.getElementById('root');
if (mount) {
  let root: Root | null = null;
  try {
    root = createRoot(mount);
    if (shellFirstViewApplies()) {
      root.render(
        <StrictMode>
          <ShellFirstView />
        </StrictMode>,
      );
    }
    const shown = root;
    import('./app').then(
      ({ renderApp }) => renderApp(shown).catch((error: unknown) => failed(shown, mount, error)),
      (error: unknown) => failed(shown, mount, error),
    );
  } catch (error) {
    failed(root, mount, error);
  }
}
