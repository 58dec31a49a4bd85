import './styles/styles.css';
import './styles/theme.css';
import './styles/modal.css';
import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { RouterProvider, createMemoryHistory, createRouter } from '@tanstack/react-router';
import { routeTree } from './routeTree.gen';
import { setupTheme } from './theme/setup';

// The theme is settled before the first render, so nothing paints in the wrong colours.
setupTheme();

// Screens follow application state, not the address: whatever path loaded the shell document
// (the start page "index.html", a reload of any path), the router starts at its one index route.
const router = createRouter({ routeTree, history: createMemoryHistory({ initialEntries: ['/'] }) });

declare module '@tanstack/react-router' {
  interface Register {
    router: typeof router;
  }
}

const mount = document.getElementById('root');
if (mount) {
  let root: Root | null = null;
  try {
    root = createRoot(mount);
    root.render(
      <StrictMode>
        <RouterProvider router={router} />
      </StrictMode>,
    );
  } catch (error) {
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
}
