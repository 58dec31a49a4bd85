// LocalSync against a fake native side installed as the page's framework internals, on fake
// timers: the poll, the stream wake-ups, the read order and the link flag are all time rules.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import appOrigin from '../../shared/app-origin.json';
import { ContractError } from './errors';
import { LOCAL_SYNC_UNAVAILABLE_TEXT, LocalSync } from './localSync';
import { chatRecord, messageRecord, snapshotRecord } from './contracts/fixtures';
import { createSessionStore, type SessionStore } from '../session/store';

const OPERATION = '0f8fad5b-d9cb-469f-a165-70867728950e';

type Handler = (args: Record<string, unknown>) => unknown;

class FakeNative {
  calls: { command: string; args: Record<string, unknown>; at: number }[] = [];
  handlers: Record<string, Handler> = {};
  private listeners = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();

  install(): void {
    (window as unknown as Record<string, unknown>)[appOrigin.internalsGlobal] = {
      invoke: async (command: string, args?: Record<string, unknown>) => {
        this.calls.push({ command, args: args ?? {}, at: Date.now() });
        const handler = this.handlers[command];
        if (!handler) throw `Command ${command} not found`;
        return handler(args ?? {});
      },
      listen: async (event: string, handler: (event: { event: string; payload: unknown }) => void) => {
        const set = this.listeners.get(event) ?? new Set();
        set.add(handler);
        this.listeners.set(event, set);
        return () => set.delete(handler);
      },
      emit: async () => null,
    };
  }

  fire(event: string, payload: unknown): void {
    for (const handler of this.listeners.get(event) ?? []) handler({ event, payload });
  }

  of(command: string) {
    return this.calls.filter((call) => call.command === command);
  }
}

function uninstall(): void {
  delete (window as unknown as Record<string, unknown>)[appOrigin.internalsGlobal];
}

let native: FakeNative;
let source: SessionStore;
let sync: LocalSync;

async function settle(ms = 0): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

function failureOf(promise: Promise<unknown>): Promise<Error> {
  return promise.then(
    () => {
      throw new Error('expected a failure');
    },
    (failure: unknown) => failure as Error,
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  native = new FakeNative();
  native.install();
  source = createSessionStore();
});

afterEach(() => {
  sync?.dispose();
  uninstall();
  vi.useRealTimers();
});

async function startedSync(snapshot: Record<string, unknown> = snapshotRecord()): Promise<LocalSync> {
  native.handlers.app_snapshot = () => snapshot;
  sync = new LocalSync({ store: source.adapter });
  await settle();
  await sync.refresh('chat_1');
  native.calls = [];
  return sync;
}

describe('calls', () => {
  it('fails every call with the desktop-only text when the page has no native call object', async () => {
    uninstall();
    sync = new LocalSync({ store: source.adapter });
    const failure = await failureOf(sync.refresh());
    expect(failure.message).toBe(LOCAL_SYNC_UNAVAILABLE_TEXT);
    expect(native.calls).toEqual([]);
  });

  it('passes a native failure on with its text unchanged', async () => {
    sync = new LocalSync({ store: source.adapter });
    const failure = await failureOf(sync.refresh('local:chat_1'));
    expect(failure.message).toBe('Command app_snapshot not found');
    expect(native.of('app_snapshot')[0]!.args).toEqual({ chatId: 'chat_1' });
  });

  it('fails a snapshot of the wrong shape with its contract code and writes nothing', async () => {
    native.handlers.app_snapshot = () => ({ ...snapshotRecord(), hostMode: 'tab' });
    sync = new LocalSync({ store: source.adapter });
    const failure = await failureOf(sync.refresh());
    expect((failure as ContractError).code).toBe('app_snapshot_contract_invalid');
    expect(source.store.getState().isDataReady).toBe(false);
  });
});

describe('sending a director message', () => {
  it('polls 350 ms after sending, then every 1,200 ms, sooner on stream events but never within 300 ms', async () => {
    await startedSync(snapshotRecord({ activeChatLiveOperationId: OPERATION }));
    const foreign = vi.fn();
    sync.setForeignTurnListener(foreign);
    let finish: (answer: unknown) => void = () => undefined;
    native.handlers.mint_director_operation_id = () => OPERATION;
    native.handlers.send_director_message = () => new Promise((resolve) => (finish = resolve));

    const sending = sync.send('local:chat_1', 'make it jump', [], [], { gameDevNotes: true });
    await settle();
    expect(native.of('send_director_message')[0]!.args).toEqual({
      chatId: 'chat_1',
      message: 'make it jump',
      operationId: OPERATION,
      gameDevNotes: true,
      buildTips: false,
    });
    expect(sync.projectState.pendingSessionId).toBe('local:chat_1');
    expect(source.store.getState().sessions['local:chat_1']!.thinking).toBe(true);

    await settle(349);
    expect(native.of('app_snapshot')).toHaveLength(0);
    await settle(1);
    expect(native.of('app_snapshot').map((call) => call.args)).toEqual([{ chatId: 'chat_1' }]);
    await settle(1_199);
    expect(native.of('app_snapshot')).toHaveLength(1);
    await settle(1);
    expect(native.of('app_snapshot')[1]!.args).toEqual({
      chatId: 'chat_1',
      chatsOnly: true,
      messagesAfter: { id: 'm1', known: [{ id: 'm2', revision: 0 }] },
    });

    for (let tick = 0; tick < 20; tick += 1) {
      native.fire('desktop:turn_streamed', 'chat_1');
      await settle(50);
    }
    const times = native.of('app_snapshot').map((call) => call.at);
    expect(times).toHaveLength(5);
    for (let index = 2; index < times.length; index += 1) expect(times[index]! - times[index - 1]!).toBe(300);
    expect(sync.turnStreamed('local:chat_1')).toBe(true);

    finish({ assistantText: 'Done.' });
    await expect(sending).resolves.toEqual({ assistantText: 'Done.' });
    expect(native.of('app_snapshot')).toHaveLength(6);
    expect(native.of('app_snapshot')[5]!.args).toEqual({ chatId: 'chat_1' });
    expect(sync.projectState.pendingSessionId).toBeNull();
    await settle(5_000);
    expect(native.of('app_snapshot')).toHaveLength(6);
    expect(foreign).not.toHaveBeenCalled();
  });

  it('counts and reports failed poll reads without ending the turn', async () => {
    await startedSync();
    let finish: (answer: unknown) => void = () => undefined;
    native.handlers.mint_director_operation_id = () => OPERATION;
    native.handlers.send_director_message = () => new Promise((resolve) => (finish = resolve));
    native.handlers.note_director_turn_poll_errors = () => null;
    native.handlers.app_snapshot = () => {
      throw 'app_snapshot_failed: busy';
    };
    const sending = sync.send('local:chat_1', 'hi');
    await settle(350 + 1_200);
    expect(native.of('note_director_turn_poll_errors').map((call) => call.args)).toEqual([
      { operationId: OPERATION, pollErrors: 1 },
      { operationId: OPERATION, pollErrors: 2 },
    ]);
    native.handlers.app_snapshot = () => snapshotRecord();
    finish('ok');
    await expect(sending).resolves.toBe('ok');
  });

  it.each([
    ['in capitals', OPERATION.toUpperCase()],
    ['of version 1', 'c232ab00-9414-11ec-b3c8-9f6bdeced846'],
  ])('refuses a minted operation id %s before sending, leaving the chat idle', async (_, minted) => {
    await startedSync();
    native.handlers.mint_director_operation_id = () => minted;
    const failure = await failureOf(sync.send('local:chat_1', 'hi'));
    expect((failure as ContractError).code).toBe('director_operation_id_invalid');
    expect(native.of('send_director_message')).toHaveLength(0);
    expect(sync.projectState.pendingSessionId).toBeNull();
    await expect(sync.cancelSend('local:chat_1')).rejects.toThrow('director_cancel_operation_unbound');
  });

  it('cancels the running turn with its operation id and checks the receipt', async () => {
    await startedSync();
    native.handlers.mint_director_operation_id = () => OPERATION;
    native.handlers.send_director_message = () => new Promise(() => undefined);
    void sync.send('local:chat_1', 'hi');
    await settle();
    native.handlers.cancel_director_turn = () => ({ operationId: OPERATION, state: 'cancelled' });
    await expect(sync.cancelSend('local:chat_1')).resolves.toEqual({ operationId: OPERATION, state: 'cancelled' });
    expect(native.of('cancel_director_turn')[0]!.args).toEqual({ chatId: 'chat_1', operationId: OPERATION });
    native.handlers.cancel_director_turn = () => ({ operationId: 'another', state: 'cancelled' });
    const failure = await failureOf(sync.cancelSend('local:chat_1'));
    expect((failure as ContractError).code).toBe('director_cancel_contract_invalid');
  });
});

describe('turns started elsewhere', () => {
  it('tells the listener, follows the turn until it is no longer live, and holds its ending over the last read', async () => {
    const foreign = vi.fn();
    native.handlers.app_snapshot = () => snapshotRecord({ activeChatLiveOperationId: 'op-elsewhere' });
    sync = new LocalSync({ store: source.adapter });
    sync.setForeignTurnListener(foreign);
    await sync.refresh('chat_1');
    expect(foreign).toHaveBeenCalledWith('chat_1', 'op-elsewhere');

    native.calls = [];
    sync.follow('local:chat_1', 'op-elsewhere');
    expect(sync.projectState.pendingSessionId).toBe('local:chat_1');
    await settle(1_200);
    expect(native.of('app_snapshot')[0]!.args.chatsOnly).toBe(true);

    let releaseLastRead: () => void = () => undefined;
    native.handlers.app_snapshot = (args) =>
      args.chatsOnly
        ? snapshotRecord({ activeChatLiveOperationId: null })
        : new Promise((resolve) => (releaseLastRead = () => resolve(snapshotRecord())));
    await settle(1_200);
    expect(native.of('app_snapshot').at(-1)!.args).toEqual({ chatId: 'chat_1' });
    await expect(sync.cancelSend('local:chat_1')).resolves.toBeNull();

    releaseLastRead();
    await settle();
    expect(sync.projectState.pendingSessionId).toBeNull();
    await expect(sync.cancelSend('local:chat_1')).rejects.toThrow('director_cancel_operation_unbound');
    expect(foreign).toHaveBeenCalledTimes(1);
  });

  it('reads the active chat once, 300 ms after the first stream event of a foreign turn', async () => {
    await startedSync();
    native.fire('desktop:turn_streamed', 'chat_1');
    await settle(100);
    native.fire('desktop:turn_streamed', 'chat_1');
    native.fire('desktop:turn_streamed', 'chat_2');
    await settle(199);
    expect(native.of('app_snapshot')).toHaveLength(0);
    await settle(1);
    expect(native.of('app_snapshot').map((call) => call.args)).toEqual([{ chatId: 'chat_1' }]);
    await settle(1_000);
    expect(native.of('app_snapshot')).toHaveLength(1);
  });
});

describe('snapshot reads', () => {
  it('keeps the newer chat list and the newer project facts when reads answer out of order', async () => {
    await startedSync();
    const answers: Record<string, (value: unknown) => void> = {};
    native.handlers.app_snapshot = (args) => new Promise((resolve) => (answers[args.chatsOnly ? 'B' : 'A'] = resolve));
    const readA = sync.refresh('chat_1');
    const readB = sync.refreshChats('chat_1');
    await settle();

    answers.B!(
      snapshotRecord({
        activeProjectRead: false,
        chats: [chatRecord('chat_1'), chatRecord('chat_3')],
        messages: [],
        activeChatCapability: null,
      }),
    );
    await readB;
    answers.A!(snapshotRecord({ activeChatCapability: 'native', activeChatPlayable: false }));
    await readA;

    expect(sync.snapshot!.chats.map((chat) => chat.id)).toEqual(['chat_1', 'chat_3']);
    expect(sync.projectState).toMatchObject({ capability: 'native', playable: false });
    expect(Object.keys(source.store.getState().sessions).sort()).toEqual(['local:chat_1', 'local:chat_3']);
  });

  it('writes the chats and the active chat’s messages into the store and keeps them identical on a repeat', async () => {
    await startedSync(
      snapshotRecord({
        messages: [
          messageRecord('m1', 'chat_1', { role: 'user' }),
          messageRecord('m2', 'chat_1', { createdAt: '2025-01-02T10:05:00Z', tip: { headline: 'h', body: 'b' } }),
        ],
      }),
    );
    const state = source.store.getState();
    expect(state.isDataReady).toBe(true);
    expect(state.sessions['local:chat_1']!.metadata).toEqual({
      path: '/home/user/Games/chat_1',
      projectRootPath: '/home/user/Games/chat_1',
      host: 'local',
      name: 'Game chat_1',
    });
    expect(state.sessionMessages['local:chat_1']!.messages.map((message) => message.kind)).toEqual(['agent-text', 'user-text']);
    await sync.refresh('chat_1');
    expect(source.store.getState()).toBe(state);
  });

  it('deletes nothing when a delete receipt names the chats in another order', async () => {
    await startedSync();
    native.handlers.delete_chats = () => ({
      schemaVersion: 'quillory.localChatDelete.v1',
      deletedChatIds: ['chat_2', 'chat_1'],
      historyCleanup: 'complete',
    });
    const failure = await failureOf(sync.deleteChats(['local:chat_1', 'local:chat_2']));
    expect((failure as ContractError).code).toBe('chat_delete_contract_invalid');
    expect(Object.keys(source.store.getState().sessions).sort()).toEqual(['local:chat_1', 'local:chat_2']);
  });

  it('forgets deleted chats, telling the listener only of those it listed', async () => {
    await startedSync();
    const deleted = vi.fn();
    sync.setChatsDeletedListener(deleted);
    native.fire('desktop:chats_deleted', { chatIds: ['chat_9'] });
    expect(deleted).not.toHaveBeenCalled();
    native.fire('desktop:chats_deleted', { chatIds: ['chat_2', 'chat_9', ''] });
    expect(deleted).toHaveBeenCalledWith(['local:chat_2']);
    expect(Object.keys(source.store.getState().sessions)).toEqual(['local:chat_1']);
    expect(sync.snapshot!.chats.map((chat) => chat.id)).toEqual(['chat_1']);
  });
});

describe('the link flag of a page that may be a browser session', () => {
  it('goes down after 5 s of unanswered calls or on a disconnected failure, and up on the next answer', async () => {
    sync = new LocalSync({ store: source.adapter });
    const changes: boolean[] = [];
    sync.onBridgeLink((down) => changes.push(down));
    native.handlers.slow = () => new Promise(() => undefined);
    native.handlers.fast = () => 'ok';
    native.handlers.cut = () => {
      throw 'bridge_disconnected: the desktop app went away';
    };

    void sync.invoke('slow');
    await settle(4_000);
    expect(sync.bridgeDown).toBe(false);
    await settle(1_000);
    expect(sync.bridgeDown).toBe(true);
    await sync.invoke('fast');
    expect(sync.bridgeDown).toBe(false);
    await expect(sync.invoke('cut')).rejects.toThrow('bridge_disconnected');
    expect(changes).toEqual([true, false, true]);
  });
});
