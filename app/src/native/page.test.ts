import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import appOrigin from '../../shared/app-origin.json';
import {
  editorScreenOfPage,
  noteWindowHostsEditorChat,
  pageHost,
  pageIsAnEditorScreen,
  pageIsTheEditorDock,
  pageMayBeABrowserSession,
  readBrowserHost,
  isBrowserHost,
  resetBrowserHostForTests,
} from './page';
import { keepUnsentRow } from './unsignedEvents';

const page = window as unknown as Record<string, unknown>;
let calls: { command: string; args: unknown }[] = [];
let answer: (command: string) => unknown = () => null;

beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  page[appOrigin.internalsGlobal] = {
    invoke: async (command: string, args: unknown) => {
      calls.push({ command, args });
      return answer(command);
    },
    listen: async () => () => undefined,
    emit: async () => null,
  };
  resetBrowserHostForTests();
});

afterEach(() => {
  delete page[appOrigin.internalsGlobal];
  delete page.__QUILLORY_BRIDGE__;
  delete page.ipc;
  vi.useRealTimers();
});

describe('where the page runs', () => {
  it.each([
    ['?screen=ship', 'ship'],
    ['?screen=ship&x=1', 'ship'],
    ['?screen=Ship', null],
    ['?screen=home', null],
    ['', null],
  ])('names the editor screen of %j as %j', (query, screen) => {
    expect(editorScreenOfPage(query)).toBe(screen);
  });

  it('tells the editor’s pages from the window and a browser tab', () => {
    expect(pageHost()).toBe('window');
    // the test page is served from an ordinary web origin, as a browser tab would be
    expect(pageMayBeABrowserSession()).toBe(true);
    page.__QUILLORY_BRIDGE__ = true;
    expect(pageHost()).toBe('editor');
    expect(pageMayBeABrowserSession()).toBe(false);
    expect(pageIsTheEditorDock()).toBe(true);
    expect(pageIsAnEditorScreen()).toBe(false);
  });
});

describe('the browser-host check', () => {
  it('retries in a page that may be a browser session, doubling the wait up to 4 s', async () => {
    let failures = 5;
    answer = () => {
      if (failures-- > 0) throw 'bridge_disconnected';
      return { browser: true };
    };
    const read = readBrowserHost();
    const starts: number[] = [];
    for (let step = 0; step < 6; step += 1) {
      await vi.advanceTimersByTimeAsync(0);
      starts.push(calls.length);
      await vi.advanceTimersByTimeAsync([500, 1_000, 2_000, 4_000, 4_000, 0][step]!);
    }
    await expect(read).resolves.toBe(true);
    expect(starts).toEqual([1, 2, 3, 4, 5, 6]);
    expect(isBrowserHost()).toBe(true);
  });

  it('settles with the flag off on the first failure in the editor’s pages', async () => {
    page.__QUILLORY_BRIDGE__ = true;
    answer = () => {
      throw 'Command browser_host not found';
    };
    await expect(readBrowserHost()).resolves.toBe(false);
    expect(calls).toHaveLength(1);
  });
});

describe('small channels', () => {
  it('asks the editor for its state once when the window starts hosting its chat', async () => {
    noteWindowHostsEditorChat(true);
    noteWindowHostsEditorChat(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual([{ command: 'send_to_editor', args: { message: '{"editorStateAsked":true}' } }]);
    noteWindowHostsEditorChat(false);
  });

  it('keeps only the newest 500 unsent rows', () => {
    delete page.__quilloryUnsentRows;
    for (let index = 0; index < 502; index += 1) keepUnsentRow('desktop.test', { index });
    const rows = page.__quilloryUnsentRows as string[];
    expect(rows).toHaveLength(500);
    expect(rows[0]).toBe('unsent_row:desktop.test {"index":2}');
  });
});
