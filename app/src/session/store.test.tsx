import { act, render, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import {
  createSessionStore,
  useAllSessions,
  useSession,
  useSessionMessages,
  type MessageInput,
  type SessionInput,
  type SessionStore,
} from './store';

function sessionInput(id: string, overrides: Partial<SessionInput> = {}): SessionInput {
  return {
    id,
    seq: 0,
    createdAt: 1_000,
    updatedAt: 2_000,
    lastMessageAt: 2_000,
    active: false,
    activeAt: 2_000,
    metadata: { path: '/g', projectRootPath: '/g', host: 'local', name: 'Game' },
    metadataVersion: 1,
    thinking: false,
    thinkingAt: 5_000,
    ...overrides,
  };
}

function message(id: string, overrides: Partial<MessageInput> = {}): MessageInput {
  return { id, localId: null, createdAt: 1_000, revision: 0, role: 'agent', text: id, ...overrides };
}

describe('sessions', () => {
  it('keeps the state and each record identical when a snapshot repeats them', () => {
    const { store, adapter } = createSessionStore();
    adapter.applySessions([sessionInput('local:a'), sessionInput('local:b')]);
    const before = store.getState();

    adapter.applySessions([
      // a new snapshot time and a fresh metadata object with the same values
      sessionInput('local:a', { thinkingAt: 9_000, metadata: { path: '/g', projectRootPath: '/g', host: 'local', name: 'Game' } }),
      sessionInput('local:b', { thinkingAt: 9_000 }),
    ]);
    expect(store.getState()).toBe(before);

    adapter.applySessions([sessionInput('local:a', { thinkingAt: 9_000 }), sessionInput('local:b', { thinkingAt: 9_000, updatedAt: 3_000 })]);
    const after = store.getState();
    expect(after).not.toBe(before);
    expect(after.sessions['local:a']).toBe(before.sessions['local:a']);
    expect(after.sessions['local:b']).not.toBe(before.sessions['local:b']);
  });

  it('fills presence, keeps the thinking mark of a snapshot without one, and never moves the last message back', () => {
    const { store, adapter } = createSessionStore();
    adapter.applySessions([sessionInput('local:a', { thinking: true, thinkingAt: 5_000, lastMessageAt: 4_000 })]);
    adapter.applySessions([sessionInput('local:b', { active: true })]);
    adapter.applySessions([sessionInput('local:a', { thinking: false, thinkingAt: 0, lastMessageAt: 3_000 })]);
    const { sessions } = store.getState();
    expect(sessions['local:a']).toMatchObject({ presence: 2_000, thinking: true, thinkingAt: 5_000, lastMessageAt: 4_000 });
    expect(sessions['local:b']!.presence).toBe('online');
  });

  it('deletes a session with its messages', () => {
    const { store, adapter } = createSessionStore();
    adapter.applySessions([sessionInput('local:a')]);
    adapter.applyMessages('local:a', [message('m1')]);
    adapter.deleteSession('local:a');
    expect(store.getState().sessions).toEqual({});
    expect(store.getState().sessionMessages).toEqual({});
    const unchanged = store.getState();
    adapter.deleteSession('local:a');
    expect(store.getState()).toBe(unchanged);
  });
});

describe('messages', () => {
  it('changes nothing for a repeat with the same revision, and replaces on a newer revision or a changed tip', () => {
    const { store, adapter } = createSessionStore();
    expect(adapter.applyMessages('local:a', [message('m1'), message('m2', { createdAt: 2_000 })])).toEqual(['m1', 'm2']);
    const before = store.getState();

    expect(adapter.applyMessages('local:a', [message('m1'), message('m2', { createdAt: 2_000 })])).toEqual([]);
    expect(store.getState()).toBe(before);

    expect(adapter.applyMessages('local:a', [message('m1', { tip: { headline: 'h', body: 'b' } })])).toEqual(['m1']);
    expect(adapter.applyMessages('local:a', [message('m2', { createdAt: 2_000, revision: 1, text: 'longer' })])).toEqual(['m2']);
    const entry = store.getState().sessionMessages['local:a']!;
    expect(entry.messagesMap.m1).toMatchObject({ kind: 'agent-text', tip: { headline: 'h', body: 'b' } });
    expect(entry.messagesMap.m2!.text).toBe('longer');
    // an older revision arriving late does not undo the newer one
    expect(adapter.applyMessages('local:a', [message('m2', { createdAt: 2_000, revision: 0, text: 'old' })])).toEqual([]);
  });

  it('lists newest first: by seq when both have one, else by time, else by id descending', () => {
    const { store, adapter } = createSessionStore();
    adapter.applyMessages('local:a', [
      message('a', { createdAt: 5_000 }),
      message('b', { createdAt: 5_000 }),
      message('c', { createdAt: 9_000 }),
      message('s1', { createdAt: 1, seq: 2 }),
      message('s2', { createdAt: 2, seq: 1 }),
    ]);
    expect(store.getState().sessionMessages['local:a']!.messages.map((m) => m.id)).toEqual(['c', 'b', 'a', 's1', 's2']);
  });

  it('marks a chat loaded once, creating an empty entry', () => {
    const { store, adapter } = createSessionStore();
    adapter.applyMessagesLoaded('local:a');
    const loaded = store.getState();
    expect(loaded.sessionMessages['local:a']).toMatchObject({ messages: [], isLoaded: true });
    adapter.applyMessagesLoaded('local:a');
    expect(store.getState()).toBe(loaded);
  });
});

describe('profile', () => {
  it('keeps the image of the same owner and changes nothing for a new time alone', () => {
    const { store, adapter } = createSessionStore();
    const profile = {
      id: 'u1',
      timestamp: 1,
      firstName: 'Ada',
      lastName: null,
      avatar: null,
      connectedServices: [],
      connectedServiceAccounts: [],
    };
    adapter.applyProfile({ ...profile, imageUrl: 'https://img/1.png' });
    adapter.applyProfile({ ...profile, timestamp: 2 });
    const kept = store.getState();
    expect(kept.profile?.imageUrl).toBe('https://img/1.png');
    adapter.applyProfile({ ...profile, timestamp: 3 });
    expect(store.getState()).toBe(kept);
    adapter.applyProfile({ ...profile, id: 'u2', timestamp: 4 });
    expect(store.getState().profile?.imageUrl).toBeUndefined();
  });
});

describe('read hooks', () => {
  function renderCounter(source: SessionStore, sessionId: string) {
    const renders = { count: 0 };
    function Row() {
      renders.count += 1;
      const session = useSession(sessionId, source);
      const { messages } = useSessionMessages(sessionId, source);
      return (
        <span>
          {session?.metadata.name} {messages.length}
        </span>
      );
    }
    render(<Row />);
    return renders;
  }

  it('gives no sessions before the first snapshot is ready, then newest first', () => {
    const source = createSessionStore();
    source.adapter.applySessions([sessionInput('local:a', { updatedAt: 1 }), sessionInput('local:b', { updatedAt: 2 })]);
    const { result } = renderHook(() => useAllSessions(source));
    expect(result.current).toEqual([]);
    act(() => source.adapter.applyReady());
    expect(result.current.map((session) => session.id)).toEqual(['local:b', 'local:a']);
  });

  it('redraws a view only when its own chat changes', () => {
    const source = createSessionStore();
    source.adapter.applySessions([sessionInput('local:a'), sessionInput('local:b')]);
    source.adapter.applyMessages('local:a', [message('m1')]);
    const renders = renderCounter(source, 'local:a');
    expect(renders.count).toBe(1);

    act(() => {
      source.adapter.applySessions([sessionInput('local:a', { thinkingAt: 7_000 }), sessionInput('local:b', { updatedAt: 9_000 })]);
      source.adapter.applyMessages('local:a', [message('m1')]);
      source.adapter.applyMessages('local:b', [message('x1')]);
    });
    expect(renders.count).toBe(1);

    act(() => source.adapter.applyMessages('local:a', [message('m2')]));
    expect(renders.count).toBe(2);
  });
});
