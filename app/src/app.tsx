// The interface past its first view: the router and every screen. The start-up script loads
// this module after it has painted, so its size does not delay the first content.
import { StrictMode } from 'react';
import type { Root } from 'react-dom/client';
import { RouterProvider, createMemoryHistory, createRouter } from '@tanstack/react-router';
import { routeTree } from './routeTree.gen';

// Screens follow application state, not the address: whatever path loaded the shell document
// (the start page "index.html", a reload of any path), the router starts at its one index route.
const router = createRouter({ routeTree, history: createMemoryHistory({ initialEntries: ['/'] }) });

declare module '@tanstack/react-router' {
  interface Register {
    router: typeof router;
  }
}

/** Renders the full interface into the root; the matches are loaded first so no empty frame shows. */
export async function renderApp(root: Root): Promise<void> {
  await router.load();
  root.render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
}
