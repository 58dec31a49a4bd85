// The in-page store of chats (sessions) and their messages. The native command client writes
// every snapshot into it; views subscribe to the parts they show. Snapshots arrive about once
// a second during a turn and mostly repeat what is stored, so every write keeps an unchanged
// record (and an unchanged state) identical and views of unchanged chats do not redraw.

import { createStore, type StoreApi } from 'zustand/vanilla';
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import { readLocal, writeLocal } from '../theme/storage';

export interface SessionMetadata {
  path: string;
  projectRootPath: string;
  host: 'local';
  name: string;
  claudeSessionId?: string;
  workspaceProjectId?: string;
  modelKey?: string;
  reasoningEffort?: string;
  permissionMode?: string;
}

export type SessionPresence = 'online' | number;

export interface Session {
  id: string;
  seq: number;
  createdAt: number;
  updatedAt: number;
  lastMessageAt: number;
  active: boolean;
  activeAt: number;
  metadata: SessionMetadata;
  metadataVersion: number;
  thinking: boolean;
  thinkingAt: number;
  presence: SessionPresence;
}

/** A session as written by the client; the store fills `presence` when it is not given. */
export type SessionInput = Omit<Session, 'presence'> & { presence?: SessionPresence };

/** A message as the client hands it to the reducer. */
export interface MessageInput {
  id: string;
  localId: string | null;
  createdAt: number;
  revision: number;
  role: 'user' | 'agent';
  text: string;
  seq?: number;
  displayText?: string;
  meta?: unknown;
  note?: unknown;
  tip?: unknown;
}

export interface StoredUserMessage {
  kind: 'user-text';
  id: string;
  localId: string | null;
  createdAt: number;
  seq?: number;
  text: string;
  displayText?: string;
  meta: unknown;
}

export interface StoredAgentMessage {
  kind: 'agent-text';
  id: string;
  localId: string | null;
  createdAt: number;
  seq?: number;
  text: string;
  meta: unknown;
  note: unknown;
  tip: unknown;
}

export type StoredMessage = StoredUserMessage | StoredAgentMessage;

/** What the reducer remembers per message id to decide whether a repeat changes anything. */
export interface ReducerState {
  seen: Record<string, { revision: number; extras: string }>;
}

export interface SessionMessages {
  messages: StoredMessage[];
  messagesMap: Record<string, StoredMessage>;
  reducerState: ReducerState;
  isLoaded: boolean;
}

export interface Profile {
  id: string | null;
  timestamp: number;
  firstName: string | null;
  lastName: string | null;
  avatar: unknown;
  connectedServices: unknown;
  connectedServiceAccounts: unknown;
  imageUrl?: string | null;
}

export interface SessionStoreState {
  sessions: Record<string, Session>;
  sessionMessages: Record<string, SessionMessages>;
  isDataReady: boolean;
  profile: Profile | null;
  settings: Record<string, unknown>;
}

/** The writes the native command client makes. */
export interface SessionStoreAdapter {
  applySessions(records: SessionInput[]): void;
  applyMessages(sessionId: string, messages: MessageInput[]): string[];
  applyMessagesLoaded(sessionId: string): void;
  applyProfile(profile: Profile): void;
  deleteSession(sessionId: string): void;
  localSessionIds(): string[];
  applyReady(): void;
}

export const LOCAL_SETTINGS_KEY = 'local-settings';
export const LOCAL_PROFILE_KEY = 'ws:local:profile';

function readJsonObject(key: string): Record<string, unknown> | null {
  const stored = readLocal(key);
  if (stored === null) return null;
  try {
    const value: unknown = JSON.parse(stored);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function shallowEqual(a: object, b: object): boolean {
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  if (keys.length !== Object.keys(right).length) return false;
  return keys.every((key) => Object.prototype.hasOwnProperty.call(right, key) && Object.is(left[key], right[key]));
}

/** Equal in every field, metadata compared shallowly, the thinking time ignored. */
function sameSession(stored: Session, next: Session): boolean {
  for (const key of Object.keys(next) as (keyof Session)[]) {
    if (key === 'thinkingAt') continue;
    if (key === 'metadata') {
      if (!shallowEqual(stored.metadata, next.metadata)) return false;
    } else if (!Object.is(stored[key], next[key])) {
      return false;
    }
  }
  return Object.keys(stored).length === Object.keys(next).length;
}

function extrasOf(message: MessageInput): string {
  return JSON.stringify([message.note ?? null, message.tip ?? null]);
}

function storedOf(message: MessageInput): StoredMessage {
  const base = {
    id: message.id,
    localId: message.localId,
    createdAt: message.createdAt,
    ...(message.seq !== undefined ? { seq: message.seq } : {}),
    text: message.text,
    meta: message.meta ?? null,
  };
  if (message.role === 'user') {
    return {
      kind: 'user-text',
      ...base,
      ...(message.displayText !== undefined ? { displayText: message.displayText } : {}),
    };
  }
  return { kind: 'agent-text', ...base, note: message.note ?? null, tip: message.tip ?? null };
}

/** Newest first: by `seq` when both have one and they differ, else by time, else by id. */
export function compareStoredMessages(a: StoredMessage, b: StoredMessage): number {
  if (a.seq !== undefined && b.seq !== undefined && a.seq !== b.seq) return b.seq - a.seq;
  if (a.createdAt !== b.createdAt) return b.createdAt - a.createdAt;
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

const EMPTY_MESSAGES: StoredMessage[] = [];

export interface SessionStore {
  store: StoreApi<SessionStoreState>;
  adapter: SessionStoreAdapter;
}

/** A store with its adapter; settings and the profile are read from browser storage. */
export function createSessionStore(): SessionStore {
  const storedProfile = readJsonObject(LOCAL_PROFILE_KEY);
  const store = createStore<SessionStoreState>(() => ({
    sessions: {},
    sessionMessages: {},
    isDataReady: false,
    profile: storedProfile ? (storedProfile as unknown as Profile) : null,
    settings: readJsonObject(LOCAL_SETTINGS_KEY) ?? {},
  }));
  // Kept across deletions so that a chat listed again does not lose its last activity.
  const thinkingCache = new Map<string, { thinking: boolean; thinkingAt: number }>();
  const lastMessageCache = new Map<string, number>();

  const adapter: SessionStoreAdapter = {
    applySessions(records) {
      const state = store.getState();
      let next: Record<string, Session> | null = null;
      for (const record of records) {
        const stored = (next ?? state.sessions)[record.id];
        const presence: SessionPresence =
          record.presence ?? stored?.presence ?? (record.active ? 'online' : record.activeAt);
        let thinking = record.thinking;
        let thinkingAt = record.thinkingAt;
        if (!(record.thinkingAt > 0)) {
          const kept = stored ?? thinkingCache.get(record.id);
          if (kept) {
            thinking = kept.thinking;
            thinkingAt = kept.thinkingAt;
          }
        }
        thinkingCache.set(record.id, { thinking, thinkingAt });
        const lastMessageAt = Math.max(
          record.lastMessageAt,
          stored?.lastMessageAt ?? 0,
          lastMessageCache.get(record.id) ?? 0,
        );
        lastMessageCache.set(record.id, lastMessageAt);
        const candidate: Session = { ...record, presence, thinking, thinkingAt, lastMessageAt };
        if (stored && sameSession(stored, candidate)) continue;
        next ??= { ...state.sessions };
        next[record.id] = candidate;
      }
      if (next) store.setState({ sessions: next });
    },

    deleteSession(sessionId) {
      const state = store.getState();
      if (!(sessionId in state.sessions) && !(sessionId in state.sessionMessages)) return;
      const sessions = { ...state.sessions };
      const sessionMessages = { ...state.sessionMessages };
      delete sessions[sessionId];
      delete sessionMessages[sessionId];
      store.setState({ sessions, sessionMessages });
    },

    applyMessages(sessionId, messages) {
      const state = store.getState();
      const current = state.sessionMessages[sessionId];
      const seen = current?.reducerState.seen ?? {};
      const passed: MessageInput[] = [];
      for (const message of messages) {
        const held = seen[message.id];
        if (held && message.revision <= held.revision && extrasOf(message) === held.extras) continue;
        passed.push(message);
      }
      if (passed.length === 0 && current?.isLoaded) return [];
      const messagesMap = { ...(current?.messagesMap ?? {}) };
      const nextSeen = { ...seen };
      for (const message of passed) {
        messagesMap[message.id] = storedOf(message);
        nextSeen[message.id] = { revision: Math.max(message.revision, seen[message.id]?.revision ?? -1), extras: extrasOf(message) };
      }
      const list = passed.length === 0 && current ? current.messages : Object.values(messagesMap).sort(compareStoredMessages);
      store.setState({
        sessionMessages: {
          ...state.sessionMessages,
          [sessionId]: { messages: list, messagesMap, reducerState: { seen: nextSeen }, isLoaded: true },
        },
      });
      return passed.map((message) => message.id);
    },

    applyMessagesLoaded(sessionId) {
      const state = store.getState();
      const current = state.sessionMessages[sessionId];
      if (current?.isLoaded) return;
      store.setState({
        sessionMessages: {
          ...state.sessionMessages,
          [sessionId]: current
            ? { ...current, isLoaded: true }
            : { messages: EMPTY_MESSAGES, messagesMap: {}, reducerState: { seen: {} }, isLoaded: true },
        },
      });
    },

    applyProfile(profile) {
      const stored = store.getState().profile;
      let merged: Profile = { ...profile };
      const sameOwner = !stored || stored.id === profile.id || !stored.id || !profile.id;
      if (!profile.imageUrl && stored?.imageUrl && sameOwner) merged = { ...merged, imageUrl: stored.imageUrl };
      if (stored) {
        const { timestamp: _storedTime, ...storedRest } = stored;
        const { timestamp: _mergedTime, ...mergedRest } = merged;
        if (JSON.stringify(storedRest) === JSON.stringify(mergedRest)) return;
      }
      store.setState({ profile: merged });
      try {
        writeLocal(LOCAL_PROFILE_KEY, JSON.stringify(merged));
      } catch {
        // a profile that cannot be written is only kept in the page
      }
    },

    localSessionIds() {
      return Object.keys(store.getState().sessions).filter((id) => id.startsWith('local:'));
    },

    applyReady() {
      if (!store.getState().isDataReady) store.setState({ isDataReady: true });
    },
  };

  return { store, adapter };
}

/** The page's store. */
export const sessionStore: SessionStore = createSessionStore();
export const sessionStoreAdapter: SessionStoreAdapter = sessionStore.adapter;

// ---- Read hooks (each re-renders only when its selected values change) ----

const NO_SESSIONS: Session[] = [];

/** The session record, or null. */
export function useSession(sessionId: string | null | undefined, source: SessionStore = sessionStore): Session | null {
  return useStore(source.store, (state) => (sessionId ? (state.sessions[sessionId] ?? null) : null));
}

/** Every session, newest update first; empty until the first snapshot has been applied. */
export function useAllSessions(source: SessionStore = sessionStore): Session[] {
  return useStore(
    source.store,
    useShallow((state) =>
      state.isDataReady ? Object.values(state.sessions).sort((a, b) => b.updatedAt - a.updatedAt) : NO_SESSIONS,
    ),
  );
}

/** The messages of a chat (newest first) and whether they have been read at least once. */
export function useSessionMessages(
  sessionId: string | null | undefined,
  source: SessionStore = sessionStore,
): { messages: StoredMessage[]; isLoaded: boolean } {
  return useStore(
    source.store,
    useShallow((state) => {
      const entry = sessionId ? state.sessionMessages[sessionId] : undefined;
      return { messages: entry?.messages ?? EMPTY_MESSAGES, isLoaded: entry?.isLoaded ?? false };
    }),
  );
}
