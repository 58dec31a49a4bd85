// The page's one way to the desktop program's framework: the internals object that the
// framework puts into the program's own pages (and that the editor's pages and browser tabs get
// from their hosts). Everything here is a thin typed layer over that object; when it is absent
// every call fails with a text and every subscription fails, so callers decide what that means.

import appOrigin from '../../shared/app-origin.json';
import { failureText, nativeFailure } from './errors';

export type Unlisten = () => void;

export interface NativeEvent<T = unknown> {
  event: string;
  payload: T;
}

/** What the framework's page side provides (see the desktop program's page bridge). */
export interface FrameworkInternals {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: NativeEvent) => void): Promise<() => unknown>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emitTo?(target: string, event: string, payload?: unknown): Promise<unknown>;
  convertFileSrc?(path: string, protocol?: string): string;
  metadata?: { currentWindow?: { label?: string }; currentWebview?: { label?: string; windowLabel?: string } };
}

export const NATIVE_UNAVAILABLE_TEXT = 'native_bridge_unavailable';

/** The internals object of this page, or null when the page has none. */
export function frameworkInternals(): FrameworkInternals | null {
  if (typeof window === 'undefined') return null;
  const found = (window as unknown as Record<string, unknown>)[appOrigin.internalsGlobal];
  if (!found || typeof found !== 'object') return null;
  const internals = found as Partial<FrameworkInternals>;
  return typeof internals.invoke === 'function' ? (internals as FrameworkInternals) : null;
}

/** True when this page can call native commands at all. */
export function hasFrameworkInternals(): boolean {
  return frameworkInternals() !== null;
}

/**
 * Calls a native command (or a framework operation) by name with at most one argument object.
 * Rejects with an Error whose message is the native failure text.
 */
export async function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const internals = frameworkInternals();
  if (!internals) throw new Error(NATIVE_UNAVAILABLE_TEXT);
  try {
    return (await internals.invoke(command, args)) as T;
  } catch (failure) {
    throw nativeFailure(failure);
  }
}

/**
 * Subscribes to a native event. Resolves to a function that removes the subscription (safe to
 * call more than once); rejects when the page cannot subscribe.
 */
export async function listen<T = unknown>(event: string, handler: (event: NativeEvent<T>) => void): Promise<Unlisten> {
  const internals = frameworkInternals();
  if (!internals || typeof internals.listen !== 'function') throw new Error(NATIVE_UNAVAILABLE_TEXT);
  let remove: () => unknown;
  try {
    remove = await internals.listen(event, handler as (event: NativeEvent) => void);
  } catch (failure) {
    throw nativeFailure(failure);
  }
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    try {
      const pending = remove();
      if (pending && typeof (pending as Promise<unknown>).catch === 'function') {
        (pending as Promise<unknown>).catch(() => undefined);
      }
    } catch {
      // the page is going away or the event is already gone; nothing to undo
    }
  };
}

/** Subscribes, or gives a no-op unsubscribe when subscribing fails. */
export async function listenQuietly<T = unknown>(
  event: string,
  handler: (event: NativeEvent<T>) => void,
): Promise<Unlisten> {
  try {
    return await listen<T>(event, handler);
  } catch {
    return () => undefined;
  }
}

/** Sends an event to every listener of the program. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  const internals = frameworkInternals();
  if (!internals || typeof internals.emit !== 'function') throw new Error(NATIVE_UNAVAILABLE_TEXT);
  try {
    await internals.emit(event, payload === undefined ? null : payload);
  } catch (failure) {
    throw nativeFailure(failure);
  }
}

/** A URL the page can fetch for a local file through one of the program's own schemes. */
export function convertFileSrc(path: string, protocol = 'footage'): string {
  const internals = frameworkInternals();
  if (internals?.convertFileSrc) return internals.convertFileSrc(path, protocol);
  return `${protocol}://localhost/${encodeURIComponent(path)}`;
}

/** The label of this page's window ("main" for the main window), or null without a bridge. */
export function currentWindowLabel(): string | null {
  return frameworkInternals()?.metadata?.currentWindow?.label ?? null;
}

// ---- Window and application operations of the framework ----

function operation(module: string, name: string): string {
  return `${appOrigin.operationPrefix}${module}|${name}`;
}

export type DesktopWindowAction = 'minimize' | 'toggleMaximize' | 'close';

const WINDOW_ACTION_OPERATIONS: Record<DesktopWindowAction, string> = {
  minimize: 'minimize',
  toggleMaximize: 'toggle_maximize',
  close: 'close',
};

/** Minimises, toggles maximised or closes the calling window; rejects with the refusal. */
export async function performDesktopWindowAction(action: DesktopWindowAction): Promise<void> {
  await invoke(operation('window', WINDOW_ACTION_OPERATIONS[action]), {});
}

export async function isWindowMaximized(): Promise<boolean> {
  return (await invoke(operation('window', 'is_maximized'), {})) === true;
}

export async function isWindowFocused(): Promise<boolean> {
  return (await invoke(operation('window', 'is_focused'), {})) === true;
}

/** Asks the framework to focus the window (the permission table refuses it; callers catch). */
export async function setWindowFocus(): Promise<void> {
  await invoke(operation('window', 'set_focus'), {});
}

/** The program's version text, or null when it cannot be read. */
export async function readAppVersion(): Promise<string | null> {
  try {
    const version = await invoke(operation('app', 'version'), {});
    return typeof version === 'string' && version.trim() !== '' ? version : null;
  } catch {
    return null;
  }
}

/** Calls `handler` on every resize of this window. */
export function onWindowResized(handler: (size: { width: number; height: number }) => void): Promise<Unlisten> {
  return listen<{ width?: unknown; height?: unknown }>(appOrigin.events.windowResized, ({ payload }) => {
    handler({ width: Number(payload?.width) || 0, height: Number(payload?.height) || 0 });
  });
}

/** Calls `handler` with the new focus state of this window. */
export function onWindowFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten> {
  return listen<unknown>(appOrigin.events.windowFocusChanged, ({ payload }) => handler(payload === true));
}

export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: { x: number; y: number } }
  | { type: 'over'; position: { x: number; y: number } }
  | { type: 'leave' }
  | { type: 'drop'; paths: string[]; position: { x: number; y: number } };

function positionOf(payload: unknown): { x: number; y: number } {
  const position = (payload as { position?: { x?: unknown; y?: unknown } } | null)?.position;
  return { x: Number(position?.x) || 0, y: Number(position?.y) || 0 };
}

function pathsOf(payload: unknown): string[] {
  const paths = (payload as { paths?: unknown } | null)?.paths;
  return Array.isArray(paths) ? paths.filter((path): path is string => typeof path === 'string') : [];
}

/**
 * Subscribes to the file drag-and-drop events of this web view (positions in physical pixels).
 * Resolves once all four are subscribed; rejects, with nothing left subscribed, otherwise.
 */
export async function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<Unlisten> {
  const names = appOrigin.events;
  const subscriptions = await Promise.allSettled([
    listen(names.dragEnter, ({ payload }) =>
      handler({ type: 'enter', paths: pathsOf(payload), position: positionOf(payload) }),
    ),
    listen(names.dragOver, ({ payload }) => handler({ type: 'over', position: positionOf(payload) })),
    listen(names.dragLeave, () => handler({ type: 'leave' })),
    listen(names.dragDrop, ({ payload }) =>
      handler({ type: 'drop', paths: pathsOf(payload), position: positionOf(payload) }),
    ),
  ]);
  const made = subscriptions.flatMap((result) => (result.status === 'fulfilled' ? [result.value] : []));
  const unlistenAll = () => made.forEach((unlisten) => unlisten());
  const failed = subscriptions.find((result): result is PromiseRejectedResult => result.status === 'rejected');
  if (failed) {
    unlistenAll();
    throw new Error(failureText(failed.reason));
  }
  return unlistenAll;
}
