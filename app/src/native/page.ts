// Where this page runs (the main window, the engine editor's dock or one of its screen pages,
// or a browser tab linked to a desktop session) and the few channels that depend on it.

import { useSyncExternalStore } from 'react';
import appOrigin from '../../shared/app-origin.json';
import { hasFrameworkInternals, invoke } from './shim';

/** Editor screen pages, by the value of the page's `screen` query parameter. */
export const EDITOR_SCREENS = ['ship'] as const;
export type EditorScreen = (typeof EDITOR_SCREENS)[number];
export const PUBLISHING_TOOLS_SCREEN_NAME = 'Publishing Tools';

function globalValue(name: string): unknown {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as Record<string, unknown>)[name];
}

/** True when the page can make native calls (the framework's internals, or a host's equivalent). */
export function isLocalSyncNativeAvailable(): boolean {
  return hasFrameworkInternals();
}

/** True in pages that the engine editor's web-view extension hosts. */
export function pageIsInTheEditor(): boolean {
  return Boolean(globalValue('__QUILLORY_BRIDGE__'));
}

/** True when the page was loaded from the program's own local origin (either of its forms). */
function pageIsOnOwnOrigin(): boolean {
  if (typeof window === 'undefined') return false;
  const { protocol, hostname } = window.location;
  if (protocol === `${appOrigin.scheme}:` && hostname === appOrigin.host) return true;
  return hostname === appOrigin.windowsHost;
}

/** Not in the editor and not on the program's own origin: a browser tab, perhaps. */
export function pageMayBeABrowserSession(): boolean {
  return !pageIsInTheEditor() && !pageIsOnOwnOrigin();
}

/** The editor screen named by a query text (default: this page's), or null. */
export function editorScreenOfPage(search?: string): EditorScreen | null {
  const query = search ?? (typeof window === 'undefined' ? '' : window.location.search);
  let screen: string | null = null;
  try {
    screen = new URLSearchParams(query).get('screen');
  } catch {
    return null;
  }
  return (EDITOR_SCREENS as readonly string[]).includes(screen ?? '') ? (screen as EditorScreen) : null;
}

export function pageIsAnEditorScreen(): boolean {
  return pageIsInTheEditor() && editorScreenOfPage() !== null;
}

export function pageIsTheEditorDock(): boolean {
  return pageIsInTheEditor() && editorScreenOfPage() === null;
}

export function pageHost(): 'editor' | 'window' {
  return pageIsInTheEditor() ? 'editor' : 'window';
}

/** The editor screen the engine says is in front, or null. */
export function editorScreenInFront(): string | null {
  const value = globalValue('__QUILLORY_EDITOR_SCREEN__');
  return typeof value === 'string' ? value : null;
}

// ---- The channel to the engine editor ----

let windowHostsEditorChat = false;

export interface EditorChannel {
  post(message: string): void;
}

/** Notes whether the main window hosts the editor's chat; on starting it asks for the editor state. */
export function noteWindowHostsEditorChat(hosts: boolean): void {
  const started = hosts && !windowHostsEditorChat;
  windowHostsEditorChat = hosts;
  if (started) editorChannel()?.post(JSON.stringify({ editorStateAsked: true }));
}

/** How this page posts text messages to the engine side, or undefined when it cannot. */
export function editorChannel(): EditorChannel | undefined {
  if (pageIsInTheEditor()) {
    const ipc = globalValue('ipc') as { postMessage?: (message: string) => void } | undefined;
    if (ipc && typeof ipc.postMessage === 'function') {
      return { post: (message) => ipc.postMessage!(message) };
    }
    return undefined;
  }
  if (windowHostsEditorChat) {
    return {
      post: (message) => {
        invoke('send_to_editor', { message }).catch(() => undefined);
      },
    };
  }
  return undefined;
}

// ---- Whether the desktop program hosts a browser session ----

const BROWSER_HOST_FIRST_RETRY_MS = 500;
const BROWSER_HOST_LONGEST_RETRY_MS = 4_000;

let browserHostValue = false;
let browserHostRead: Promise<boolean> | null = null;
const browserHostSubscribers = new Set<() => void>();

function setBrowserHost(value: boolean): void {
  if (browserHostValue === value) return;
  browserHostValue = value;
  for (const subscriber of [...browserHostSubscribers]) {
    try {
      subscriber();
    } catch {
      // one subscriber's failure must not keep the others uninformed
    }
  }
}

export function isBrowserHost(): boolean {
  return browserHostValue;
}

function subscribeBrowserHost(subscriber: () => void): () => void {
  browserHostSubscribers.add(subscriber);
  return () => browserHostSubscribers.delete(subscriber);
}

/** The browser-host flag, re-rendering when it changes. */
export function useBrowserHost(): boolean {
  return useSyncExternalStore(subscribeBrowserHost, isBrowserHost, isBrowserHost);
}

/**
 * Asks `browser_host` until it answers. Outside a browser session the first failure settles the
 * read with the flag off; in one it retries (500 ms, doubling up to 4 s) without limit.
 */
export function readBrowserHost(): Promise<boolean> {
  if (browserHostRead) return browserHostRead;
  const retrying = pageMayBeABrowserSession();
  browserHostRead = (async () => {
    let delay = BROWSER_HOST_FIRST_RETRY_MS;
    for (;;) {
      try {
        const answer = await invoke<{ browser?: unknown } | null>('browser_host');
        setBrowserHost(answer?.browser === true);
        return browserHostValue;
      } catch {
        if (!retrying) return browserHostValue;
      }
      await new Promise((resolve) => setTimeout(resolve, delay));
      delay = Math.min(delay * 2, BROWSER_HOST_LONGEST_RETRY_MS);
    }
  })();
  return browserHostRead;
}

/** Forgets the browser-host read and flag (tests only). */
export function resetBrowserHostForTests(): void {
  browserHostRead = null;
  browserHostValue = false;
  windowHostsEditorChat = false;
}
