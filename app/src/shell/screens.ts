// Navigation without addresses: the screen is chosen on every render from the last screen
// request and the application state. These functions are pure so the rules can be tested.

export type ScreenKind =
  | 'gate'
  | 'first-conversation'
  | 'chat'
  | 'ship'
  | 'learn'
  | 'growth'
  | 'research'
  | 'local-models'
  | 'playtests'
  | 'community'
  | 'profile';

export interface ScreenRequest {
  kind: ScreenKind;
  atSessionId: string | null;
  /** Profile screens: the profile's handle, or null for the user's own. */
  handle?: string | null;
  /** Publishing screen: the game. */
  game?: string | null;
}

export type DesktopLocalScreen =
  | { kind: 'gate' }
  | { kind: 'first-conversation'; gateOver: boolean }
  | { kind: 'chat'; sessionId: string }
  | { kind: 'ship'; game: string; sessionId: string | null }
  | { kind: 'learn' | 'growth' | 'research' | 'local-models' | 'playtests' | 'community' }
  | { kind: 'profile'; handle: string | null };

export type HostMode = 'editor-dock' | 'app-window';

export interface ScreenState {
  hostMode: HostMode | null;
  /** The session of the chat the editor dock hosts, or null. */
  hostSessionId: string | null;
  /** The session open in this page, or null. */
  openSessionId: string | null;
  /** Whether the open session's data has arrived. */
  sessionReady: boolean;
  signedIn: boolean;
  /** The presentation of the current sign-in attempt, or null without one. */
  signInPresentation: string | null;
  areas: { learn: boolean; growth: boolean; research: boolean; localModels: boolean; community: boolean };
}

const GATE_PRESENTATIONS: ReadonlySet<string> = new Set(['awaiting-browser', 'completing', 'failed', 'offline-attempt']);

/** Whether a sign-in attempt in this presentation shows the gate. */
export function signInAttemptShowsGate(presentation: string | null | undefined): boolean {
  return presentation != null && GATE_PRESENTATIONS.has(presentation);
}

const HOME: DesktopLocalScreen = { kind: 'first-conversation', gateOver: false };

function areaScreen(request: ScreenRequest, state: ScreenState): DesktopLocalScreen | null {
  const { areas } = state;
  switch (request.kind) {
    case 'learn':
      return areas.learn ? { kind: 'learn' } : null;
    case 'growth':
      return areas.growth ? { kind: 'growth' } : null;
    case 'research':
      return areas.research ? { kind: 'research' } : null;
    case 'local-models':
      return areas.localModels ? { kind: 'local-models' } : null;
    case 'playtests':
    case 'community':
      return areas.community ? { kind: request.kind } : null;
    case 'profile':
      return areas.community ? { kind: 'profile', handle: request.handle ?? null } : null;
    default:
      return null;
  }
}

/** The screen for a request in the given state. */
export function resolveDesktopLocalScreen(request: ScreenRequest | null, state: ScreenState): DesktopLocalScreen {
  const gateWanted = !state.signedIn && signInAttemptShowsGate(state.signInPresentation);
  if (state.hostMode === 'editor-dock' && state.hostSessionId) {
    if (gateWanted) return { kind: 'gate' };
    return { kind: 'chat', sessionId: state.openSessionId ?? state.hostSessionId };
  }
  if (gateWanted) return request?.kind === 'first-conversation' ? { kind: 'first-conversation', gateOver: true } : { kind: 'gate' };
  if (!request) return HOME;
  if (request.kind === 'ship' && request.game) return { kind: 'ship', game: request.game, sessionId: state.openSessionId };
  if (request.atSessionId === state.openSessionId) {
    const area = areaScreen(request, state);
    if (area) return area;
  }
  if (request.kind === 'chat' && state.openSessionId && state.sessionReady) return { kind: 'chat', sessionId: state.openSessionId };
  return HOME;
}

/** Whether a request no longer applies and should be dropped. */
export function requestIsStale(request: ScreenRequest, state: Pick<ScreenState, 'openSessionId'>): boolean {
  if (request.kind === 'first-conversation' || request.kind === 'ship') return false;
  if (request.kind === 'chat') return state.openSessionId === null;
  return request.atSessionId !== state.openSessionId;
}

export type BackTarget =
  | { kind: 'chat' | 'learn' | 'growth' | 'research' | 'playtests' | 'local-models' | 'community' }
  | { kind: 'profile'; handle: string | null }
  | { kind: 'ship'; game: string };

/** Where "back" returns to after leaving `screen`; home and the gate have none. */
export function backTargetFor(screen: DesktopLocalScreen): BackTarget | null {
  switch (screen.kind) {
    case 'gate':
    case 'first-conversation':
      return null;
    case 'profile':
      return { kind: 'profile', handle: screen.handle };
    case 'ship':
      return { kind: 'ship', game: screen.game };
    default:
      return { kind: screen.kind };
  }
}

/** The request that goes back to `target` at the current session. */
export function requestForBack(target: BackTarget | null, sessionId: string | null): ScreenRequest | null {
  if (!target) return null;
  if (target.kind === 'chat' && sessionId === null) return null;
  if (target.kind === 'profile') return { kind: 'profile', atSessionId: sessionId, handle: target.handle };
  if (target.kind === 'ship') return { kind: 'ship', atSessionId: sessionId, game: target.game };
  return { kind: target.kind, atSessionId: sessionId };
}

export interface EditorClosedAnswer {
  sessionId: string | null;
  turnRunning: boolean;
  /** The editor was showing a chat when it closed. */
  showedChat: boolean;
  /** The close followed a build. */
  afterBuild: boolean;
}

/** Where the page goes after the hosted editor closed: the answer's chat, or nowhere new. */
export function screenAfterEditorClosed(answer: EditorClosedAnswer): ScreenRequest | null {
  if (!answer.sessionId) return null;
  if (answer.turnRunning || answer.showedChat || answer.afterBuild) return { kind: 'chat', atSessionId: answer.sessionId };
  return null;
}

/**
 * Keeps home on screen while it is showing: a session opening underneath (a project being
 * created from home) must not move the page to that chat until something asks for it.
 */
export function pinnedFirstConversationRequest(
  screenKind: ScreenKind,
  request: ScreenRequest | null,
  sessionId: string | null,
): ScreenRequest | null {
  if (screenKind !== 'first-conversation') return request;
  if (request && request.kind !== 'first-conversation') return request;
  return { kind: 'first-conversation', atSessionId: sessionId };
}
