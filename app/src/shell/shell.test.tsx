import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { installFakeNative, type FakeNative } from '../../tests/support/fakeNative';
import { resetFailureRowsForTests } from '../failures/rows';
import { DesktopRenderBoundary } from './DesktopRenderBoundary';
import { reportScriptFailure, resetScriptFailuresForTests, scriptFailedRow, stackTopOf } from './scriptFailures';
import { editorKeyOf, installHostChrome, isBrowserKey, zoomOf } from './hostChrome';
import { viewportMetrics } from './WebViewportVars';
import { currentNavItem } from './DesktopLocalNavRail';
import { BROWSER_CONNECT_PATIENCE_MS, BrowserConnecting, resetBrowserConnectingForTests } from './BrowserConnecting';
import { markStartup } from './startupMark';
import { ShellFirstView } from './ShellFirstView';

let native: FakeNative;
beforeAll(() => {
  native = installFakeNative();
});
beforeEach(() => {
  native.reset();
  resetFailureRowsForTests();
  resetScriptFailuresForTests();
});

const rows = (eventName: string) =>
  native.calls
    .filter((call) => call.command === 'report_unsigned_desktop_event')
    .map((call) => call.args as { eventName: string; metadata: Record<string, unknown> })
    .filter((args) => args.eventName === eventName)
    .map((args) => args.metadata);

describe('render boundary', () => {
  function Bomb({ armed }: { armed: boolean }): null {
    if (armed) throw new TypeError('cannot read chat');
    return null;
  }

  function Window() {
    const [armed, setArmed] = useState(true);
    return (
      <div>
        <nav>rail</nav>
        <button type="button" onClick={() => setArmed(false)}>
          disarm
        </button>
        <DesktopRenderBoundary area="chat_view" inline>
          <Bomb armed={armed} />
          <p>chat</p>
        </DesktopRenderBoundary>
      </div>
    );
  }

  it('keeps the failure in its area, reports it once and renders again on Try again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<Window />);
    expect(screen.getByText("This chat didn't render")).toBeTruthy();
    expect(screen.getByText(/open another chat/)).toBeTruthy();
    expect(screen.getByText('rail')).toBeTruthy();
    await waitFor(() => expect(rows('desktop.render_failed')).toHaveLength(1));
    expect(rows('desktop.render_failed')[0]).toMatchObject({ action: 'chat_view', kind: 'TypeError', step: 'window', code: 'programming_error' });

    fireEvent.click(screen.getByText('disarm'));
    fireEvent.click(screen.getByText('Try again'));
    expect(screen.getByText('chat')).toBeTruthy();
    vi.restoreAllMocks();
  });

  it('a new reset key clears the failure; other areas use the screen wording', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { rerender } = render(
      <DesktopRenderBoundary area="layout" resetKey={1}>
        <Bomb armed />
      </DesktopRenderBoundary>,
    );
    expect(screen.getByText("This screen didn't render")).toBeTruthy();
    rerender(
      <DesktopRenderBoundary area="layout" resetKey={2}>
        <Bomb armed={false} />
        <p>back</p>
      </DesktopRenderBoundary>,
    );
    expect(screen.getByText('back')).toBeTruthy();
    vi.restoreAllMocks();
  });
});

describe('script failure rows', () => {
  it('reports each kind and message once, fifty at most', async () => {
    expect(reportScriptFailure('error', new Error('boom'), 'boom')).toBe(true);
    expect(reportScriptFailure('error', new Error('boom'), 'boom')).toBe(false);
    expect(reportScriptFailure('unhandledrejection', 'boom', 'boom')).toBe(true);
    for (let i = 0; i < 60; i += 1) reportScriptFailure('error', new Error(`e${i}`), `e${i}`);
    await waitFor(() => expect(rows('desktop.script_failed')).toHaveLength(50));
  });

  it('builds rows with a bundle frame or a stack top', () => {
    const bundled = new TypeError('bad state');
    bundled.stack = 'TypeError: bad state\n    at applyRead (quillory-app://localhost/assets/index-abc.js:10:20)';
    expect(scriptFailedRow('error', bundled, 'bad state')).toMatchObject({
      kind: 'error',
      code: 'programming_error',
      component: 'applyRead',
      detail: 'index-abc.js:10:20 bad state',
    });
    expect(scriptFailedRow('unhandledrejection', 'quiet', '')).toMatchObject({ detail: 'no_message', stackTop: 'no_stack' });
    const cases: Array<[string | undefined, string]> = [
      [undefined, 'no_stack'],
      ['Error: x', 'no_frames'],
      ['Error: x\n    at run (https://cdn.example/lib/vendor.js:1:2)', 'at run (vendor.js:1:2)'],
    ];
    for (const [stack, top] of cases) expect(stackTopOf(stack)).toBe(top);
  });
});

describe('page chrome', () => {
  const key = (init: Partial<KeyboardEvent>) => ({ key: '', ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...init });
  it('classifies keys', () => {
    const cases: Array<[Partial<KeyboardEvent>, string | null, string | null, boolean]> = [
      // key, editor key, zoom, browser key
      [{ key: 'F5' }, 'F5', null, true],
      [{ key: 'F6', shiftKey: true }, 'F6', null, false],
      [{ key: 's', ctrlKey: true }, 'S', null, true],
      [{ key: 's', ctrlKey: true, altKey: true }, null, null, false],
      [{ key: 'P', ctrlKey: true, shiftKey: true }, 'P', null, true],
      [{ key: 'p', ctrlKey: true }, null, null, true],
      [{ key: '=', metaKey: true }, null, 'in', false],
      [{ key: '_', ctrlKey: true }, null, 'out', false],
      [{ key: '0', ctrlKey: true }, null, 'reset', false],
      [{ key: 'ArrowLeft', altKey: true }, null, null, true],
      [{ key: 'BrowserBack' }, null, null, true],
      [{ key: 'a', ctrlKey: true }, null, null, false],
    ];
    for (const [init, editor, zoom, browser] of cases) {
      const event = key(init);
      expect([editorKeyOf(event), zoomOf(event), isBrowserKey(event)]).toEqual([editor, zoom, browser]);
    }
  });

  it('takes editor keys for the engine in the editor dock and refuses stray file drops', () => {
    const posted: string[] = [];
    const page = window as unknown as Record<string, unknown>;
    page.__QUILLORY_BRIDGE__ = true;
    page.ipc = { postMessage: (message: string) => posted.push(message) };
    const uninstall = installHostChrome();
    try {
      const save = new KeyboardEvent('keydown', { key: 's', ctrlKey: true, cancelable: true, bubbles: true });
      window.dispatchEvent(save);
      expect(save.defaultPrevented).toBe(true);
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, repeat: true, cancelable: true }));
      window.dispatchEvent(new KeyboardEvent('keydown', { key: '-', ctrlKey: true, cancelable: true }));
      expect(posted.map((text) => JSON.parse(text))).toEqual([
        { editorKey: { key: 'S', ctrl: true, shift: false, alt: false } },
        { zoom: 'out' },
      ]);

      const menu = new MouseEvent('contextmenu', { cancelable: true, bubbles: true });
      document.body.dispatchEvent(menu);
      expect(menu.defaultPrevented).toBe(true);
      const field = document.createElement('textarea');
      document.body.appendChild(field);
      const inField = new MouseEvent('contextmenu', { cancelable: true, bubbles: true });
      field.dispatchEvent(inField);
      expect(inField.defaultPrevented).toBe(false);
      field.remove();
    } finally {
      uninstall();
      delete page.__QUILLORY_BRIDGE__;
      delete page.ipc;
    }
  });

  it('measures the visual viewport and the keyboard inset', () => {
    expect(viewportMetrics(800, null)).toEqual({ height: 800, keyboardInset: 0 });
    expect(viewportMetrics(800, { height: 500, offsetTop: 20 })).toEqual({ height: 500, keyboardInset: 280 });
    expect(viewportMetrics(800, { height: 900, offsetTop: 0 })).toEqual({ height: 900, keyboardInset: 0 });
  });
});

describe('navigation rail', () => {
  it('marks the item of the screen', () => {
    expect(currentNavItem({ kind: 'first-conversation', gateOver: false })).toBe('home');
    expect(currentNavItem({ kind: 'research' })).toBe('research');
    expect(currentNavItem({ kind: 'local-models' })).toBe('local-models');
    expect(currentNavItem({ kind: 'profile', handle: null })).toBe('profile');
    expect(currentNavItem({ kind: 'profile', handle: 'someone' })).toBeNull();
    expect(currentNavItem({ kind: 'chat', sessionId: 'local:a' })).toBeNull();
  });
});

describe('browser connecting', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('waits 8 seconds, then offers to try again; the broker hears once', () => {
    vi.useFakeTimers();
    resetBrowserConnectingForTests();
    const fetch = vi.fn(async (_url: string, _init?: RequestInit) => new Response(null, { status: 204 }));
    vi.stubGlobal('fetch', fetch);
    const reconnects: Event[] = [];
    window.addEventListener('quillory:bridge-reconnect', (event) => reconnects.push(event));
    render(<BrowserConnecting routeStartedAt={performance.now()} />);
    expect(screen.getByRole('status').textContent).toBe('Connecting to Quillory…');
    act(() => vi.advanceTimersByTime(BROWSER_CONNECT_PATIENCE_MS));
    expect(screen.getByRole('alert').textContent).toContain('Can’t connect to Quillory');
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(fetch.mock.calls[0]?.[0]).toBe('/__broker/presence');

    fireEvent.click(screen.getByText('Try again'));
    expect(reconnects).toHaveLength(1);
    expect(screen.getByRole('status')).toBeTruthy();
    act(() => vi.advanceTimersByTime(BROWSER_CONNECT_PATIENCE_MS));
    expect(screen.getByRole('alert')).toBeTruthy();
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});

describe('start-up marks', () => {
  it('writes each mark once, to the console and the timeline', () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    markStartup('test_mark');
    markStartup('test_mark');
    expect(info).toHaveBeenCalledTimes(1);
    expect(String(info.mock.calls[0]?.[0])).toMatch(/^quillory_startup_mark:test_mark:\d+$/);
    expect(performance.getEntriesByName('quillory:test_mark')).toHaveLength(1);
    vi.restoreAllMocks();
  });
});

describe('the first view before the interface has loaded', () => {
  it('paints the placeholder with the shell root attributes and marks the first content', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const { container, unmount } = render(<ShellFirstView />);
    expect(container.querySelector('[data-cold-start]')).not.toBeNull();
    expect(container.querySelector('header[data-window-chrome]')).not.toBeNull();
    expect(document.documentElement.hasAttribute('data-quillory-vnext')).toBe(true);
    await waitFor(() => expect(info.mock.calls.some(([line]) => String(line).startsWith('quillory_startup_mark:first_content:'))).toBe(true));
    unmount();
    vi.restoreAllMocks();
  });
});
