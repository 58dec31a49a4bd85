// The page behaves like an application window, not a web page: browser keys and gestures that
// would reload, navigate or open browser UI are switched off, editor keys go to the engine,
// and stray file drops never make the web view navigate to a file.
import { editorChannel, isBrowserHost, pageIsTheEditorDock } from '../native/page';

export const KEYBOARD_LOST_WINDOW_MS = 2_000;

const BROWSER_ONLY_KEYS = new Set(['F5', 'F3', 'F7', 'BrowserBack', 'BrowserForward', 'BrowserRefresh']);
const BROWSER_CTRL_KEYS = new Set(['r', 'p', 'f', 'g', 's', 'o', 'u']);

export type EditorKey = 'F5' | 'F6' | 'F8' | 'S' | 'P';

/** The editor key a key press stands for, or null. */
export function editorKeyOf(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>): EditorKey | null {
  if (event.key === 'F5' || event.key === 'F6' || event.key === 'F8') return event.key;
  const command = (event.ctrlKey || event.metaKey) && !event.altKey;
  if (!command) return null;
  const key = event.key.toLowerCase();
  if (key === 's') return 'S';
  if (key === 'p' && event.shiftKey) return 'P';
  return null;
}

/** The zoom step a key press asks for in the editor dock, or null. */
export function zoomOf(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey'>): 'in' | 'out' | 'reset' | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  if (event.key === '=' || event.key === '+') return 'in';
  if (event.key === '-' || event.key === '_') return 'out';
  if (event.key === '0') return 'reset';
  return null;
}

/** Whether a key press would work the browser rather than the application. */
export function isBrowserKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey'>): boolean {
  if (BROWSER_ONLY_KEYS.has(event.key)) return true;
  if (event.altKey && (event.key === 'ArrowLeft' || event.key === 'ArrowRight')) return true;
  return (event.ctrlKey || event.metaKey) && !event.altKey && BROWSER_CTRL_KEYS.has(event.key.toLowerCase());
}

export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) {
    return !['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image', 'hidden'].includes(target.type);
  }
  return (target as HTMLElement).isContentEditable === true || target.closest('[contenteditable="true"], [contenteditable=""]') !== null;
}

function hasSelectedText(): boolean {
  const selection = typeof window.getSelection === 'function' ? window.getSelection() : null;
  return Boolean(selection && !selection.isCollapsed && selection.toString().trim() !== '');
}

function carriesFiles(event: DragEvent): boolean {
  const types = event.dataTransfer?.types;
  return Boolean(types && Array.from(types).includes('Files'));
}

let uninstall: (() => void) | null = null;

/** Installs the page chrome once; returns the function that removes it (tests only need it). */
export function installHostChrome(): () => void {
  if (uninstall) return uninstall;
  let lastTextKeyAt = Number.NEGATIVE_INFINITY;
  let lastPointerAt = Number.NEGATIVE_INFINITY;

  const onKeyDown = (event: KeyboardEvent) => {
    if (isTextField(event.target)) lastTextKeyAt = Date.now();
    const channel = editorChannel();
    const editorKey = channel ? editorKeyOf(event) : null;
    if (channel && editorKey) {
      event.preventDefault();
      event.stopPropagation();
      if (!event.repeat) {
        channel.post(
          JSON.stringify({ editorKey: { key: editorKey, ctrl: event.ctrlKey || event.metaKey, shift: event.shiftKey, alt: event.altKey } }),
        );
      }
      return;
    }
    if (pageIsTheEditorDock()) {
      const zoom = zoomOf(event);
      if (zoom) {
        event.preventDefault();
        channel?.post(JSON.stringify({ zoom }));
        return;
      }
    }
    if (!isBrowserHost() && isBrowserKey(event)) event.preventDefault();
  };

  const onMouseButton = (event: MouseEvent) => {
    if (event.type === 'pointerdown' || event.type === 'mousedown') lastPointerAt = Date.now();
    if (!isBrowserHost() && (event.button === 3 || event.button === 4)) event.preventDefault();
  };

  const onContextMenu = (event: MouseEvent) => {
    if (isBrowserHost()) return;
    if (isTextField(event.target) || hasSelectedText()) return;
    event.preventDefault();
  };

  const onDrag = (event: DragEvent) => {
    if (event.defaultPrevented || !carriesFiles(event)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
  };

  const onBlur = () => {
    if (!pageIsTheEditorDock()) return;
    const now = Date.now();
    if (now - lastTextKeyAt >= KEYBOARD_LOST_WINDOW_MS) return;
    if (now - lastPointerAt < KEYBOARD_LOST_WINDOW_MS) return;
    if (!isTextField(document.activeElement)) return;
    editorChannel()?.post(JSON.stringify({ keyboardLost: true }));
  };

  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('mousedown', onMouseButton, true);
  window.addEventListener('pointerdown', onMouseButton, true);
  window.addEventListener('mouseup', onMouseButton, true);
  window.addEventListener('auxclick', onMouseButton, true);
  window.addEventListener('contextmenu', onContextMenu);
  window.addEventListener('dragover', onDrag);
  window.addEventListener('drop', onDrag);
  window.addEventListener('blur', onBlur);
  uninstall = () => {
    window.removeEventListener('keydown', onKeyDown, true);
    window.removeEventListener('mousedown', onMouseButton, true);
    window.removeEventListener('pointerdown', onMouseButton, true);
    window.removeEventListener('mouseup', onMouseButton, true);
    window.removeEventListener('auxclick', onMouseButton, true);
    window.removeEventListener('contextmenu', onContextMenu);
    window.removeEventListener('dragover', onDrag);
    window.removeEventListener('drop', onDrag);
    window.removeEventListener('blur', onBlur);
    uninstall = null;
  };
  return uninstall;
}
