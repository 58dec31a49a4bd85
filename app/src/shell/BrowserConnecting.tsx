// What a browser tab shows while it waits for the desktop program to answer through the broker.
import { useEffect, useRef, useState } from 'react';
import { QlButton } from '../components/QlButton';
import { SHELL_TEXT } from './text';
import { DOWNLOAD_PAGE_URL } from './site';

export const BROWSER_CONNECT_PATIENCE_MS = 8_000;
export const BRIDGE_RECONNECT_EVENT = 'quillory:bridge-reconnect';
const PRESENCE_URL = '/__broker/presence';

let presencePosted = false;

/** Tells the broker once per page that this tab gave up waiting. */
function postPresenceOnce(routeStartedAt: number): void {
  if (presencePosted) return;
  presencePosted = true;
  const since = Math.max(0, Math.round(performance.now() - routeStartedAt));
  try {
    void fetch(PRESENCE_URL, {
      method: 'POST',
      cache: 'no-store',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ visible: document.visibilityState === 'visible', inputAgoMs: since, bridgeUnreachableMs: since }),
    }).catch(() => undefined);
  } catch {
    // the broker is unreachable; nothing else to do
  }
}

export function resetBrowserConnectingForTests(): void {
  presencePosted = false;
}

export function BrowserConnecting({ routeStartedAt }: { routeStartedAt: number }) {
  const [gaveUp, setGaveUp] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const startedAt = useRef(routeStartedAt);
  useEffect(() => {
    setGaveUp(false);
    const timer = setTimeout(() => {
      setGaveUp(true);
      postPresenceOnce(startedAt.current);
    }, BROWSER_CONNECT_PATIENCE_MS);
    return () => clearTimeout(timer);
  }, [attempt]);

  if (!gaveUp) {
    return (
      <div className="flex flex-1 items-center justify-center p-4">
        <p role="status" className="text-ql-body text-ql-text-3">
          {SHELL_TEXT.connecting.status}
        </p>
      </div>
    );
  }
  return (
    <div className="flex flex-1 items-center justify-center p-4">
      <div role="alert" className="flex max-w-[440px] flex-col gap-3 rounded-ql-card bg-ql-surface p-5 shadow-ql-panel">
        <h1 className="text-ql-display-sm font-semibold">{SHELL_TEXT.connecting.title}</h1>
        <p className="text-ql-control text-ql-text-2">{SHELL_TEXT.connecting.body}</p>
        <div className="flex gap-2">
          <QlButton
            variant="primary"
            onClick={() => {
              window.dispatchEvent(new Event(BRIDGE_RECONNECT_EVENT));
              setAttempt((n) => n + 1);
            }}
          >
            {SHELL_TEXT.connecting.tryAgain}
          </QlButton>
          <QlButton variant="ghost" onClick={() => window.open(DOWNLOAD_PAGE_URL, '_blank', 'noopener')}>
            {SHELL_TEXT.connecting.download}
          </QlButton>
        </div>
      </div>
    </div>
  );
}
