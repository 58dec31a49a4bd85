// The shim against the framework's real page-side script, run in the test page with a fake
// native message handler in place of the web view's.

import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import appOrigin from '../../shared/app-origin.json';
import { pageBridgeScript } from '../../tests/support/frameworkBridge.mjs';
import { isCommandNotFound } from './errors';
import {
  emit,
  hasFrameworkInternals,
  invoke,
  listen,
  listenQuietly,
  performDesktopWindowAction,
  readAppVersion,
  type Unlisten,
} from './shim';

const HOOK = '__ql_event_test_hook';
const KEY = 'per-run-key';

type Envelope = { ok: unknown } | { error: string };
interface Posted {
  key: string;
  cmd: string;
  args?: unknown;
}

let posted: Posted[] = [];
let answer: (message: Posted) => Promise<Envelope> = async () => ({ ok: null });

function deliver(event: string, payload: unknown): void {
  (window as unknown as Record<string, (event: string, payload: unknown) => void>)[HOOK]!(event, payload);
}

beforeAll(() => {
  // Stands in for WebKit's script message handler with reply.
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      invoke: {
        postMessage: (message: Posted) => {
          posted.push(message);
          return answer(message);
        },
      },
    },
  };
  const script = pageBridgeScript(window.location.origin, appOrigin.mainWindowLabel, KEY, HOOK);
  new Function(script)();
});

beforeEach(() => {
  posted = [];
  answer = async () => ({ ok: null });
});

describe('invoke through the page bridge', () => {
  it('finds the bridge under the shared global name', () => {
    expect(hasFrameworkInternals()).toBe(true);
  });

  it.each([
    ['with an argument object', { chatId: 'chat_1' }, { chatId: 'chat_1' }],
    ['without arguments', undefined, {}],
  ])('sends the key, the name and the arguments %s', async (_, args, sent) => {
    answer = async () => ({ ok: { answered: true } });
    await expect(invoke('chat_peek', args)).resolves.toEqual({ answered: true });
    expect(posted).toEqual([{ key: KEY, cmd: 'chat_peek', args: sent }]);
  });

  it.each([
    ['an error envelope', async () => ({ error: 'Command app_snapshot not found' }), 'Command app_snapshot not found'],
    ['a coded failure', async () => ({ error: 'chat_not_found: chat_9' }), 'chat_not_found: chat_9'],
    [
      'a refused reply',
      async () => {
        throw new Error('ipc_answer_invalid');
      },
      'ipc_answer_invalid',
    ],
  ])('rejects with the failure text itself for %s', async (_, reply, text) => {
    answer = reply as typeof answer;
    const failure = await invoke('app_snapshot', { chatId: null }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(text);
  });

  it('recognises the dispatcher’s answer for a command it does not have', async () => {
    answer = async () => ({ error: 'Command take_dock_asks not found' });
    const failure = await invoke('take_dock_asks').catch((error: unknown) => error);
    expect(isCommandNotFound(failure)).toBe(true);
    expect(isCommandNotFound(new Error('chat_not_found'))).toBe(false);
  });
});

describe('events through the page bridge', () => {
  it('subscribes once per event, delivers payloads and unsubscribes after the last handler', async () => {
    const seen: unknown[] = [];
    const first = await listen('desktop:turn_streamed', ({ payload }) => seen.push(['a', payload]));
    const second = await listen('desktop:turn_streamed', ({ payload }) => seen.push(['b', payload]));
    expect(posted.map((message) => message.cmd)).toEqual(['plugin:event|listen']);
    expect(posted[0]!.args).toEqual({ event: 'desktop:turn_streamed' });

    deliver('desktop:turn_streamed', 'chat_1');
    expect(seen).toEqual([
      ['a', 'chat_1'],
      ['b', 'chat_1'],
    ]);

    first();
    first();
    second();
    await Promise.resolve();
    expect(posted.map((message) => message.cmd)).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
    deliver('desktop:turn_streamed', 'chat_2');
    expect(seen).toHaveLength(2);
  });

  it('rejects a refused subscription, and the quiet form gives a no-op instead', async () => {
    answer = async () => ({ error: 'Command plugin:event|listen not allowed by ACL' });
    await expect(listen('desktop:chats_deleted', () => undefined)).rejects.toThrow(
      'Command plugin:event|listen not allowed by ACL',
    );
    const unlisten: Unlisten = await listenQuietly('desktop:chats_deleted', () => undefined);
    expect(() => unlisten()).not.toThrow();
  });

  it('emits with a null payload when none is given', async () => {
    await emit('window-caption:maximize-rect');
    expect(posted).toEqual([
      { key: KEY, cmd: 'plugin:event|emit', args: { event: 'window-caption:maximize-rect', payload: null } },
    ]);
  });
});

describe('window and application operations', () => {
  it.each([
    ['minimize', 'plugin:window|minimize'],
    ['toggleMaximize', 'plugin:window|toggle_maximize'],
    ['close', 'plugin:window|close'],
  ] as const)('%s calls %s', async (action, command) => {
    await performDesktopWindowAction(action);
    expect(posted.map((message) => message.cmd)).toEqual([command]);
  });

  it('passes a refused window action to the caller', async () => {
    answer = async () => ({ error: 'Command plugin:window|close not allowed by ACL' });
    await expect(performDesktopWindowAction('close')).rejects.toThrow('not allowed by ACL');
  });

  it('reads the version, or null when the read fails', async () => {
    answer = async () => ({ ok: '3.7.8' });
    await expect(readAppVersion()).resolves.toBe('3.7.8');
    answer = async () => ({ error: 'Command plugin:app|version not allowed by ACL' });
    await expect(readAppVersion()).resolves.toBeNull();
  });
});
