import { useSyncExternalStore } from 'react';
import { createFileRoute } from '@tanstack/react-router';
import { ModalProvider } from '../components/modal/ModalProvider';
import { pageMayBeABrowserSession, readBrowserHost } from '../native/page';
import { BrowserConnecting } from '../shell/BrowserConnecting';
import { DesktopLocalApp } from '../shell/DesktopLocalApp';

// The browser-host check starts once per page, when this module loads.
const routeStartedAt = performance.now();
let hostCheckSettled = false;
const settledListeners = new Set<() => void>();
void readBrowserHost()
  .catch(() => false)
  .finally(() => {
    hostCheckSettled = true;
    for (const listener of [...settledListeners]) listener();
  });

function subscribeSettled(listener: () => void): () => void {
  settledListeners.add(listener);
  return () => settledListeners.delete(listener);
}

function IndexRoute() {
  const settled = useSyncExternalStore(subscribeSettled, () => hostCheckSettled);
  // Only a page that may be a browser session waits for the answer. On the program's own
  // origin the answer can only confirm that it is not one, so the shell is shown at once and
  // the flag follows when the answer comes.
  if (!settled && pageMayBeABrowserSession()) return <BrowserConnecting routeStartedAt={routeStartedAt} />;
  return (
    <ModalProvider>
      <DesktopLocalApp />
    </ModalProvider>
  );
}

export const Route = createFileRoute('/')({ component: IndexRoute });
