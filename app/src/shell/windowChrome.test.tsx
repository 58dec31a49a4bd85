import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useRef } from 'react';
import { installFakeNative, type FakeNative } from '../../tests/support/fakeNative';
import { notAllowedText } from '../../tests/support/frameworkBridge.mjs';
import { ToastProvider } from '../failures';
import { hostFloatsWindowButtons, hostUsesCustomWindowControls, windowChromeKind } from './windowChrome';
import { DesktopLocalTitlebar } from './DesktopLocalTitlebar';
import { MAXIMIZE_RECT_EVENT, resetSnapLayoutForTests } from './captionState';
import { DRAG_LEAVE_CLEAR_MS, useFileDrag } from './fileDrag';

const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36';
const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';

function setPlatform(userAgent: string, platform: string) {
  Object.defineProperty(navigator, 'userAgent', { configurable: true, get: () => userAgent });
  Object.defineProperty(navigator, 'platform', { configurable: true, get: () => platform });
}

describe('window chrome kind', () => {
  const cases: Array<[string, string[], boolean, boolean]> = [
    ['Windows', ['Windows', 'Win32', WINDOWS_UA], false, true],
    ['macOS', ['macOS', 'MacIntel', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)'], true, false],
    ['Linux', ['', 'Linux x86_64', LINUX_UA], false, false],
    ['first naming text decides', ['', 'MacIntel', WINDOWS_UA], true, true],
    ['both in one text counts as win', ['', 'win-mac', ''], false, true],
    ['nothing known', ['', '', ''], false, false],
  ];
  it.each(cases)('%s', (_name, texts, floats, custom) => {
    expect(hostFloatsWindowButtons(texts)).toBe(floats);
    expect(hostUsesCustomWindowControls(texts)).toBe(custom);
  });

  it('is none in a browser host, the editor dock or without native calls', () => {
    const windows = ['Windows', 'Win32', WINDOWS_UA];
    const facts = { nativeAvailable: true, browserHost: false, editorDock: false };
    expect(windowChromeKind(facts, windows)).toBe('windows');
    expect(windowChromeKind({ ...facts, browserHost: true }, windows)).toBe('none');
    expect(windowChromeKind({ ...facts, editorDock: true }, windows)).toBe('none');
    expect(windowChromeKind({ ...facts, nativeAvailable: false }, windows)).toBe('none');
    expect(windowChromeKind(facts, ['', 'Linux x86_64', LINUX_UA])).toBe('none');
  });
});

describe('title bar and caption buttons', () => {
  let native: FakeNative;
  beforeAll(() => {
    native = installFakeNative();
  });
  beforeEach(() => {
    native.reset();
    resetSnapLayoutForTests();
  });
  afterEach(() => vi.useRealTimers());

  it('on Linux keeps the system frame: a drag region without caption buttons', () => {
    setPlatform(LINUX_UA, 'Linux x86_64');
    render(<DesktopLocalTitlebar host="app-window" />);
    const header = screen.getByRole('banner');
    expect(header.getAttribute('data-window-chrome')).toBe('none');
    expect(header.hasAttribute('data-quillory-drag-region')).toBe(true);
    expect(header.style.height).toBe('48px');
    expect(screen.queryByTestId('desktop-local-window-minimize')).toBeNull();
  });

  it('on Windows draws the buttons, follows the window and reports a refused action', async () => {
    setPlatform(WINDOWS_UA, 'Win32');
    let maximized = false;
    native.answer((command) => {
      if (command === 'plugin:window|is_maximized') return maximized;
      if (command === 'plugin:window|is_focused') return true;
      if (command === 'plugin:window|minimize') throw new Error(notAllowedText(command));
      return null;
    });
    render(
      <ToastProvider>
        <DesktopLocalTitlebar host="app-window" />
      </ToastProvider>,
    );
    const header = screen.getByRole('banner');
    expect(header.getAttribute('data-window-chrome')).toBe('windows');
    expect(header.style.paddingRight).toBe('0px');
    expect(header.lastElementChild?.querySelectorAll('button')).toHaveLength(3);
    const maximize = screen.getByTestId('desktop-local-window-maximize');
    expect(maximize.getAttribute('aria-label')).toBe('Maximize');

    await waitFor(() => expect(native.listened().has('window:resized')).toBe(true));
    maximized = true;
    act(() => native.deliver('window:resized', { width: 10, height: 10 }));
    await waitFor(() => expect(maximize.getAttribute('aria-label')).toBe('Restore Down'));
    expect(maximize.textContent).toBe('\uE923');

    act(() => native.deliver('window:focus-changed', false));
    await waitFor(() => expect(screen.getByTestId('desktop-local-window-close').style.color).toBe('hsl(var(--ql-text-4))'));

    act(() => native.deliver('window-caption:maximize-pointer', { hover: true }));
    await waitFor(() => expect(maximize.hasAttribute('data-hovered')).toBe(true));

    fireEvent.click(screen.getByTestId('desktop-local-window-minimize'));
    expect(await screen.findByText(/Minimize/, { selector: '[data-ql-toast] *' })).toBeTruthy();
  });

  it('sends the maximise box once per change and withdraws it only when no caption follows', async () => {
    setPlatform(WINDOWS_UA, 'Win32');
    const boxes = () => native.calls.filter((c) => c.command === 'plugin:event|emit').map((c) => (c.args as { event: string; payload: unknown }));
    const first = render(<DesktopLocalTitlebar host="app-window" />);
    await waitFor(() => expect(boxes()).toHaveLength(1));
    expect(boxes()[0]).toMatchObject({ event: MAXIMIZE_RECT_EVENT, payload: { scale: 1 } });
    act(() => {
      window.dispatchEvent(new Event('resize'));
      window.dispatchEvent(new Event('resize'));
    });
    expect(boxes()).toHaveLength(1);

    Object.defineProperty(window, 'devicePixelRatio', { configurable: true, value: 2 });
    act(() => window.dispatchEvent(new Event('resize')));
    await waitFor(() => expect(boxes()).toHaveLength(2));
    expect(boxes()[1]?.payload).toMatchObject({ scale: 2 });

    // a screen change replaces the bar: the pending withdrawal is cancelled
    first.unmount();
    render(<DesktopLocalTitlebar host="app-window" />);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(boxes().some((b) => b.payload === null)).toBe(false);

    Object.defineProperty(window, 'devicePixelRatio', { configurable: true, value: 1 });
  });
});

describe('file drag', () => {
  let native: FakeNative;
  beforeAll(() => {
    native = installFakeNative();
  });

  function DropZone({ onDrop }: { onDrop: (paths: string[], over: boolean) => void }) {
    const zone = useRef<HTMLDivElement | null>(null);
    const drag = useFileDrag(onDrop, zone);
    return (
      <div ref={zone} data-testid="zone">
        {drag ? `${drag.paths.join(',')}|${drag.overZone}` : 'idle'}
      </div>
    );
  }

  it('follows enter, over, a short leave and the drop', async () => {
    const drops: Array<[string[], boolean]> = [];
    render(<DropZone onDrop={(paths, over) => drops.push([paths, over])} />);
    const zone = screen.getByTestId('zone');
    zone.getBoundingClientRect = () => ({ left: 10, top: 10, right: 50, bottom: 50, width: 40, height: 40, x: 10, y: 10, toJSON: () => ({}) });
    await waitFor(() => expect(native.listened().has('webview:drag-drop')).toBe(true));

    act(() => native.deliver('webview:drag-enter', { paths: [], position: { x: 0, y: 0 } }));
    expect(zone.textContent).toBe('idle');

    act(() => native.deliver('webview:drag-enter', { paths: ['/a', '/b'], position: { x: 0, y: 0 } }));
    expect(zone.textContent).toBe('/a,/b|false');
    act(() => native.deliver('webview:drag-over', { position: { x: 50, y: 50 } })); // edge counts
    expect(zone.textContent).toBe('/a,/b|true');

    act(() => native.deliver('webview:drag-leave', null));
    act(() => native.deliver('webview:drag-enter', { paths: ['/a', '/b'], position: { x: 20, y: 20 } }));
    await new Promise((resolve) => setTimeout(resolve, DRAG_LEAVE_CLEAR_MS + 20));
    expect(zone.textContent).toBe('/a,/b|true');

    act(() => native.deliver('webview:drag-drop', { paths: ['/a', '/b'], position: { x: 20, y: 20 } }));
    expect(zone.textContent).toBe('idle');
    expect(drops).toEqual([[['/a', '/b'], true]]);

    act(() => native.deliver('webview:drag-enter', { paths: ['/c'], position: { x: 0, y: 0 } }));
    act(() => native.deliver('webview:drag-leave', null));
    await waitFor(() => expect(zone.textContent).toBe('idle'));
  });
});
