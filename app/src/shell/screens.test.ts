import { describe, expect, it } from 'vitest';
import {
  backTargetFor,
  pinnedFirstConversationRequest,
  requestForBack,
  requestIsStale,
  resolveDesktopLocalScreen,
  screenAfterEditorClosed,
  type ScreenRequest,
  type ScreenState,
} from './screens';

const state = (over: Partial<ScreenState> = {}): ScreenState => ({
  hostMode: 'app-window',
  hostSessionId: null,
  openSessionId: 'local:a',
  sessionReady: true,
  signedIn: true,
  signInPresentation: null,
  areas: { learn: true, growth: true, research: true, localModels: true, community: true },
  ...over,
});
const at = (kind: ScreenRequest['kind'], atSessionId: string | null = 'local:a', extra: Partial<ScreenRequest> = {}): ScreenRequest => ({
  kind,
  atSessionId,
  ...extra,
});

describe('resolveDesktopLocalScreen', () => {
  const cases: Array<[string, ScreenRequest | null, ScreenState, unknown]> = [
    ['no request is home', null, state(), { kind: 'first-conversation', gateOver: false }],
    ['chat of the open session', at('chat'), state(), { kind: 'chat', sessionId: 'local:a' }],
    ['chat while the session is not ready', at('chat'), state({ sessionReady: false }), { kind: 'first-conversation', gateOver: false }],
    ['learn at another session goes home', at('learn', 'local:b'), state(), { kind: 'first-conversation', gateOver: false }],
    ['learn when its area is closed', at('learn'), state({ areas: { ...state().areas, learn: false } }), { kind: 'first-conversation', gateOver: false }],
    ['research at the open session', at('research'), state(), { kind: 'research' }],
    ['playtests need the community area', at('playtests'), state({ areas: { ...state().areas, community: false } }), { kind: 'first-conversation', gateOver: false }],
    ['profile keeps its handle', at('profile', 'local:a', { handle: 'ana' }), state(), { kind: 'profile', handle: 'ana' }],
    ['ship with a game', at('ship', null, { game: 'g1' }), state(), { kind: 'ship', game: 'g1', sessionId: 'local:a' }],
    ['ship without a game', at('ship', null), state(), { kind: 'first-conversation', gateOver: false }],
    ['gate while signing in', at('chat'), state({ signedIn: false, signInPresentation: 'awaiting-browser' }), { kind: 'gate' }],
    ['home keeps the gate laid over it', at('first-conversation'), state({ signedIn: false, signInPresentation: 'failed' }), { kind: 'first-conversation', gateOver: true }],
    ['an idle sign-in shows no gate', at('chat'), state({ signedIn: false, signInPresentation: 'idle' }), { kind: 'chat', sessionId: 'local:a' }],
    ['the dock shows its host chat', at('learn'), state({ hostMode: 'editor-dock', hostSessionId: 'local:h', openSessionId: null }), { kind: 'chat', sessionId: 'local:h' }],
    ['the dock prefers the open session', null, state({ hostMode: 'editor-dock', hostSessionId: 'local:h' }), { kind: 'chat', sessionId: 'local:a' }],
    ['the dock gate', null, state({ hostMode: 'editor-dock', hostSessionId: 'local:h', signedIn: false, signInPresentation: 'completing' }), { kind: 'gate' }],
  ];
  it.each(cases)('%s', (_name, request, given, expected) => {
    expect(resolveDesktopLocalScreen(request, given)).toEqual(expected);
  });
});

describe('navigation helpers', () => {
  it('drops stale requests', () => {
    expect(requestIsStale(at('first-conversation', 'x'), { openSessionId: null })).toBe(false);
    expect(requestIsStale(at('ship', 'x', { game: 'g' }), { openSessionId: null })).toBe(false);
    expect(requestIsStale(at('chat'), { openSessionId: null })).toBe(true);
    expect(requestIsStale(at('chat', 'local:b'), { openSessionId: 'local:a' })).toBe(false);
    expect(requestIsStale(at('growth', 'local:b'), { openSessionId: 'local:a' })).toBe(true);
    expect(requestIsStale(at('growth'), { openSessionId: 'local:a' })).toBe(false);
  });

  it('goes back to the kind, handle or game left', () => {
    expect(backTargetFor({ kind: 'first-conversation', gateOver: false })).toBeNull();
    expect(backTargetFor({ kind: 'gate' })).toBeNull();
    expect(backTargetFor({ kind: 'chat', sessionId: 'local:a' })).toEqual({ kind: 'chat' });
    expect(requestForBack(backTargetFor({ kind: 'profile', handle: 'ana' }), 'local:b')).toEqual({ kind: 'profile', atSessionId: 'local:b', handle: 'ana' });
    expect(requestForBack(backTargetFor({ kind: 'ship', game: 'g', sessionId: null }), null)).toEqual({ kind: 'ship', atSessionId: null, game: 'g' });
    expect(requestForBack({ kind: 'chat' }, null)).toBeNull();
    expect(requestForBack(null, 'local:a')).toBeNull();
  });

  it('returns to the chat after the editor closed only for a reason', () => {
    const closed = { sessionId: 'local:a', turnRunning: false, showedChat: false, afterBuild: false };
    expect(screenAfterEditorClosed(closed)).toBeNull();
    for (const reason of ['turnRunning', 'showedChat', 'afterBuild'] as const) {
      expect(screenAfterEditorClosed({ ...closed, [reason]: true })).toEqual({ kind: 'chat', atSessionId: 'local:a' });
    }
    expect(screenAfterEditorClosed({ ...closed, sessionId: null, turnRunning: true })).toBeNull();
  });

  it('pins home while it shows', () => {
    expect(pinnedFirstConversationRequest('first-conversation', null, 'local:a')).toEqual({ kind: 'first-conversation', atSessionId: 'local:a' });
    expect(pinnedFirstConversationRequest('first-conversation', at('chat'), 'local:a')).toEqual(at('chat'));
    expect(pinnedFirstConversationRequest('chat', null, 'local:a')).toBeNull();
  });
});
