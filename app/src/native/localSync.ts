// The main window's client of the desktop program's commands. It reads the application
// snapshot into the session store, follows director turns by polling while the long-running
// send command waits, and wraps the commands the screens use, checking the answers they rely
// on so that a wrong shape fails with the answer's contract code instead of reaching a screen.

import { ContractError, isBridgeDisconnected, nativeFailure } from './errors';
import { keepUnsentRow, unofficialBuild } from './unsignedEvents';
import { listenQuietly, invoke as nativeInvoke, type NativeEvent, type Unlisten } from './shim';
import { isLocalSyncNativeAvailable, pageIsInTheEditor, pageMayBeABrowserSession } from './page';
import { chatIdFromSessionId, localSessionId } from './sessionIds';
import { deriveLocalProjectState, type LocalProjectState } from './projectState';
import {
  normalizeAppSnapshot,
  normalizeChatMessages,
  type AppSnapshot,
  type LocalChat,
  type LocalMessage,
  type MessageAssetReference,
} from './contracts/snapshot';
import {
  chatPictureOf,
  chatSoundOf,
  closeDuringTurnOf,
  editorViewOf,
  messageImageOf,
  nonEmptyTextAnswer,
  normalizeAttachments,
  normalizeCancelReceipt,
  normalizeCapturedFrame,
  normalizeChatDelete,
  normalizeEditorClose,
  normalizeEditorPid,
  normalizeExpandedFolders,
  normalizeFirstOpenThread,
  normalizeFreeTierTurn,
  normalizeFriendsCanJoin,
  normalizeGamePoint,
  normalizeGodot3Conversion,
  normalizeGodotEngine,
  normalizeGodotEngines,
  normalizeInspectOpenPath,
  normalizeLastOwnAi,
  normalizeNewGamesFolder,
  normalizeOperationId,
  normalizePlayRunEnd,
  normalizePlayRunErrors,
  normalizeProjectAdditions,
  normalizeProjectCard,
  normalizeProjectDelete,
  normalizeRecentProjects,
  normalizeRemovalPlan,
  normalizeRemovalResult,
  normalizeRestoreCount,
  normalizeRoomReport,
  normalizeSecondWindow,
  normalizeUndoStatus,
  normalizeWebPlayPack,
  normalizeWorldKind,
  objectAnswer,
  onUnlessFalse,
  pngDataUrl,
  pngDataUrlOrNull,
  textOrNullAnswer,
  trueOnly,
} from './contracts/answers';
import {
  normalizeAccountIdentity,
  normalizeAgentKit,
  normalizeBrowserHandoffClaim,
  normalizeClaudeCodeModelDefaults,
  normalizeClaudeCodeStatus,
  normalizeConnectorKeyStatus,
  normalizeConnectorModels,
  normalizeDirectorAccount,
  normalizeDirectorAccountModels,
  normalizeExternalStageAccess,
  normalizeGuestSession,
  normalizeItchioGame,
  normalizeItchioGames,
  normalizeItchioTransfer,
  normalizeRequiredUpdateFetch,
  normalizeSaveAccountOffer,
  normalizeSessionState,
  normalizeSignInAttempt,
  normalizeSignInCancelReceipt,
  normalizeUpdateRequirement,
} from './contracts/accounts';
import {
  normalizeExportOverview,
  normalizePlaytestEmail,
  normalizePrepareShare,
  normalizePreparedTurn,
  normalizeReceivedPlayDownload,
  normalizeReproduction,
  normalizeSentGame,
  normalizeShareBuildPresets,
  normalizeSharedLink,
  normalizeSurveyDraft,
  normalizeTesterCap,
} from './contracts/sharing';
import { normalizePreviewEmbedding, normalizePreviewStart, normalizePreviewStop, type PreviewStartRecord } from './contracts/preview';
import {
  deletedChatIdsOf,
  exportObtainPhaseOf,
  exportObtainProgressOf,
  installOutputLineOf,
  itchioPushProgressOf,
  normalizeEditorHostClosed,
  normalizeEditorOpening,
  receivedPlayDownloadOf,
  shareUploadProgressOf,
  signInPageOf,
  streamedChatIdOf,
  type EditorHostClosed,
  type EditorOpening,
  type ExportObtainPhase,
  type ItchioPushProgress,
  type ShareUploadProgress,
} from './contracts/events';
import type { MessageInput, Profile, SessionInput, SessionStoreAdapter } from '../session/store';
import { isRecord } from './contracts/check';

export const LOCAL_SYNC_UNAVAILABLE_TEXT = 'LocalSync commands are only available inside the Quillory desktop app.';

/** Native events the client or the screens subscribe to. */
export const NATIVE_EVENTS = {
  turnStreamed: 'desktop:turn_streamed',
  chatsDeleted: 'desktop:chats_deleted',
  editorHostClosed: 'desktop:editor_host_closed',
  editorHostOpening: 'desktop:editor_host_opening',
  quitKeptEditor: 'desktop:quit_kept_editor',
  chatHostChanged: 'desktop:chat_host_changed',
  chatMoveAsked: 'desktop:chat_move_asked',
  editorPageMessage: 'desktop:editor_page_message',
  backgroundTurnReturned: 'desktop:background_turn_returned',
  closeDuringTurn: 'desktop:close_during_turn',
  playFrameBlank: 'desktop:play_frame_blank',
  updateHandedOff: 'desktop:update_handed_off',
  browserHandoffLink: 'desktop:browser_handoff_link',
  researchLink: 'desktop:research_link',
  dockAsk: 'desktop:dock_ask',
  openChat: 'desktop:open_chat',
  openProjectLink: 'desktop:open_project_link',
  showInWindow: 'desktop:show_in_window',
  shipShownInEditor: 'desktop:ship_shown_in_editor',
  playtestActivity: 'desktop:playtest_activity',
  playtestsOpen: 'desktop:playtests_open',
  playtestReproduce: 'desktop:playtest_reproduce',
  gameStarted: 'desktop_game_started',
  editorPlay: 'desktop_editor_play',
  editorSecondWindow: 'desktop_editor_second_window',
  editorNextStep: 'desktop_editor_next_step',
  playRendererFallback: 'desktop_play_renderer_fallback',
  chromeosRenderer: 'desktop_chromeos_renderer',
  shareUploadProgress: 'share-upload-progress',
  receivedPlayDownloadProgress: 'received-play-download-progress',
  exportObtainPhase: 'export-obtain-phase',
  exportObtainProgress: 'export-obtain-progress',
  directorAccountSignInPage: 'director-account-sign-in-page',
  claudeCodeSignInPage: 'claude-code-sign-in-page',
  claudeCodeInstallOutput: 'claude-code-install-output',
  itchioPushProgress: 'itchio-push:progress',
} as const;

const FIRST_POLL_MS = 350;
const POLL_MS = 1_200;
const STREAM_WAKE_GAP_MS = 300;
const FOREIGN_TURN_REFRESH_MS = 300;
const QUIET_WATCH_MS = 1_000;
const LINK_DOWN_AFTER_MS = 5_000;

type Args = Record<string, unknown>;
export type InvokeFunction = (command: string, args?: Args) => Promise<unknown>;

export interface LocalSyncOptions {
  store: SessionStoreAdapter;
  invoke?: InvokeFunction;
  now?: () => number;
  mintOperationId?: () => Promise<unknown>;
  wait?: (ms: number) => Promise<void>;
}

export interface SendOptions {
  ask?: boolean;
  kind?: 'go' | 'video';
  gameDevNotes?: boolean;
  buildTips?: boolean;
  conceptSheetPressed?: boolean;
  compactFirst?: boolean;
  launch?: unknown;
  shown?: string;
}

interface OperationEntry {
  promise: Promise<string>;
  id: string | null;
}

/** A poll of one chat during a turn, woken early by stream events. */
class TurnPoll {
  lastPollAt: number;
  private stopped = false;
  private waitToken = 0;
  private release: (() => void) | null = null;
  private woken = false;
  private wakePending = false;
  done: Promise<void> = Promise.resolve();
  stoppedByDispose = false;

  constructor(
    private readonly clock: () => number,
    private readonly sleep: (ms: number) => Promise<void>,
  ) {
    this.lastPollAt = clock();
  }

  get isStopped(): boolean {
    return this.stopped;
  }

  /** Waits `ms`, or less when woken or stopped. */
  pause(ms: number): Promise<void> {
    if (this.stopped) return Promise.resolve();
    if (this.woken) {
      this.woken = false;
      return Promise.resolve();
    }
    const token = ++this.waitToken;
    return new Promise<void>((resolve) => {
      this.release = () => {
        if (this.waitToken !== token) return;
        this.waitToken += 1;
        this.release = null;
        resolve();
      };
      const release = this.release;
      this.sleep(ms).then(release, release);
    });
  }

  notePoll(): void {
    this.lastPollAt = this.clock();
  }

  /** A stream event: wake the poll once it is 300 ms past its last read. */
  wake(): void {
    if (this.stopped || this.wakePending) return;
    this.wakePending = true;
    const delay = Math.max(0, STREAM_WAKE_GAP_MS - (this.clock() - this.lastPollAt));
    const fire = () => {
      this.wakePending = false;
      if (this.stopped) return;
      if (this.release) this.release();
      else this.woken = true;
    };
    this.sleep(delay).then(fire, fire);
  }

  stop(byDispose = false): Promise<void> {
    if (!this.stopped) {
      this.stopped = true;
      this.stoppedByDispose = byDispose;
      this.release?.();
    }
    return this.done;
  }
}

function appendIf(args: Args, key: string, value: unknown): Args {
  if (value !== undefined) args[key] = value;
  return args;
}

function compareMessagesByTime(a: LocalMessage, b: LocalMessage): number {
  const left = Date.parse(a.createdAt);
  const right = Date.parse(b.createdAt);
  if (Number.isFinite(left) && Number.isFinite(right) && left !== right) return left - right;
  if (a.createdAt !== b.createdAt) return a.createdAt < b.createdAt ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

function dateMsOrZero(value: string): number {
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? ms : 0;
}

function normalizeAssetReferences(references: readonly MessageAssetReference[]): MessageAssetReference[] {
  return references.map((reference) => ({
    referenceId: reference.referenceId,
    sha256: reference.sha256,
    displayName: reference.displayName,
    projectPath: reference.projectPath,
    alreadyPresent: reference.alreadyPresent === true,
  }));
}

function chatIdOfAnswer(answer: unknown): string | null {
  if (!isRecord(answer)) return null;
  if (typeof answer.id === 'string' && answer.id !== '') return chatIdFromSessionId(answer.id);
  if (typeof answer.sessionId === 'string' && answer.sessionId !== '') return chatIdFromSessionId(answer.sessionId);
  return null;
}

const PROJECT_FACT_KEYS = [
  'activeChatFolderStatus',
  'activeChatCapability',
  'activeChatRepairable',
  'activeChatPlayable',
  'activeChatUnbuilt',
  'activeChatDirectorEnabled',
  'assetRights',
] as const;

function projectFactsOf(snapshot: AppSnapshot): Pick<AppSnapshot, (typeof PROJECT_FACT_KEYS)[number]> {
  return {
    activeChatFolderStatus: snapshot.activeChatFolderStatus,
    activeChatCapability: snapshot.activeChatCapability,
    activeChatRepairable: snapshot.activeChatRepairable,
    activeChatPlayable: snapshot.activeChatPlayable,
    activeChatUnbuilt: snapshot.activeChatUnbuilt,
    activeChatDirectorEnabled: snapshot.activeChatDirectorEnabled,
    assetRights: snapshot.assetRights,
  };
}

function sameActiveChat(a: AppSnapshot, b: AppSnapshot): boolean {
  return (a.activeChat?.id ?? null) === (b.activeChat?.id ?? null);
}

function defaultWait(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export class LocalSync {
  static isAvailable = isLocalSyncNativeAvailable;

  readonly store: SessionStoreAdapter;
  readonly invoke: InvokeFunction;
  readonly now: () => number;
  readonly wait: (ms: number) => Promise<void>;
  private readonly mintOperationId: () => Promise<unknown>;
  private readonly countsCalls: boolean;

  private operationByChatId = new Map<string, OperationEntry>();
  private lastSnapshot: AppSnapshot | null = null;
  private readsAsked = 0;
  private chatsShownFrom = 0;
  private gameShownFrom = 0;
  private lastGameReadStepsValue: Record<string, number> | null = null;
  private accountStatus: unknown = null;
  private reconciliationByChatId = new Map<string, unknown>();
  private updateStatusValue: unknown = null;
  private pendingChatId: string | null = null;
  private projectStateValue: LocalProjectState;
  private bridgeDownValue = false;
  private bridgeLinkListeners = new Set<(down: boolean) => void>();
  private callsWaiting = 0;
  private quietSince = 0;
  private quietWatch: ReturnType<typeof setInterval> | null = null;
  private turnPolls = new Map<string, TurnPoll>();
  private turnsStreamed = new Set<string>();
  private endingOperations = new Map<string, { operationId: string; holds: number }>();
  private foreignRefreshPending = false;
  private snapshotListeners = new Set<(snapshot: AppSnapshot) => void>();
  private disposed = false;

  private editorHostClosedListener: ((closed: EditorHostClosed) => void) | null = null;
  private browserHandoffLinkListener: (() => void) | null = null;
  private playtestActivityListener: ((notice: unknown) => void) | null = null;
  private playtestsOpenListener: ((notice: unknown) => void) | null = null;
  private playtestReproduceListener: ((notice: unknown) => void) | null = null;
  private foreignTurnListener: ((chatId: string, operationId: string) => void) | null = null;
  private chatsDeletedListener: ((sessionIds: string[]) => void) | null = null;
  private readonly subscriptions: Promise<Unlisten>[] = [];

  constructor(options: LocalSyncOptions) {
    this.store = options.store;
    this.now = options.now ?? (() => Date.now());
    this.wait = options.wait ?? defaultWait;
    this.countsCalls = pageMayBeABrowserSession();
    const raw: InvokeFunction =
      options.invoke ??
      ((command, args) => {
        if (!isLocalSyncNativeAvailable()) return Promise.reject(new Error(LOCAL_SYNC_UNAVAILABLE_TEXT));
        return nativeInvoke(command, args);
      });
    this.invoke = (command, args) => this.counted(raw, command, args);
    this.mintOperationId = options.mintOperationId ?? (() => this.invoke('mint_director_operation_id'));
    this.projectStateValue = this.deriveProjectState();
    this.subscribeOnce();
  }

  // ---- Accessors ----

  get snapshot(): AppSnapshot | null {
    return this.lastSnapshot;
  }

  get projectState(): LocalProjectState {
    return this.projectStateValue;
  }

  get hostMode(): AppSnapshot['hostMode'] | null {
    return this.lastSnapshot?.hostMode ?? null;
  }

  get hostChatId(): string | null {
    return this.lastSnapshot?.hostChatId ?? null;
  }

  get chatHost(): AppSnapshot['chatHost'] {
    return this.lastSnapshot?.chatHost ?? null;
  }

  get lastGameReadSteps(): Record<string, number> | null {
    return this.lastGameReadStepsValue;
  }

  get bridgeDown(): boolean {
    return this.bridgeDownValue;
  }

  onBridgeLink(listener: (down: boolean) => void): () => void {
    this.bridgeLinkListeners.add(listener);
    return () => this.bridgeLinkListeners.delete(listener);
  }

  /** Calls `listener` after every snapshot the client applies. */
  onSnapshot(listener: (snapshot: AppSnapshot) => void): () => void {
    this.snapshotListeners.add(listener);
    return () => this.snapshotListeners.delete(listener);
  }

  // ---- Counted calls and the link flag ----

  private setBridgeDown(down: boolean): void {
    if (this.bridgeDownValue === down) return;
    this.bridgeDownValue = down;
    for (const listener of [...this.bridgeLinkListeners]) {
      try {
        listener(down);
      } catch {
        // a listener's failure does not change the link
      }
    }
  }

  private startQuietWatch(): void {
    if (this.quietWatch !== null) return;
    this.quietWatch = setInterval(() => {
      if (this.callsWaiting === 0) {
        if (this.quietWatch !== null) clearInterval(this.quietWatch);
        this.quietWatch = null;
        return;
      }
      if (this.now() - this.quietSince >= LINK_DOWN_AFTER_MS) this.setBridgeDown(true);
    }, QUIET_WATCH_MS);
  }

  private async counted(raw: InvokeFunction, command: string, args?: Args): Promise<unknown> {
    if (this.countsCalls) {
      if (this.callsWaiting === 0) this.quietSince = this.now();
      this.callsWaiting += 1;
      this.startQuietWatch();
    }
    try {
      const answer = await raw(command, args);
      this.setBridgeDown(false);
      if (this.countsCalls) {
        this.callsWaiting = Math.max(0, this.callsWaiting - 1);
        this.quietSince = this.now();
      }
      return answer;
    } catch (failure) {
      const disconnected = isBridgeDisconnected(failure);
      if (disconnected) this.setBridgeDown(true);
      if (this.countsCalls) {
        this.callsWaiting = Math.max(0, this.callsWaiting - 1);
        if (!disconnected) this.quietSince = this.now();
      }
      throw nativeFailure(failure);
    }
  }

  // ---- Events ----

  private subscribe<T>(event: string, handler: (payload: T) => void): void {
    this.subscriptions.push(
      listenQuietly<T>(event, (message: NativeEvent<T>) => {
        try {
          handler(message.payload);
        } catch {
          // a listener's failure must not break the event for others
        }
      }),
    );
  }

  private subscribeOnce(): void {
    this.subscribe(NATIVE_EVENTS.browserHandoffLink, () => this.browserHandoffLinkListener?.());
    this.subscribe(NATIVE_EVENTS.editorHostClosed, (payload) =>
      this.editorHostClosedListener?.(normalizeEditorHostClosed(payload)),
    );
    this.subscribe(NATIVE_EVENTS.playtestActivity, (payload) => this.playtestActivityListener?.(payload));
    this.subscribe(NATIVE_EVENTS.playtestsOpen, (payload) => {
      this.playtestsOpenListener?.(payload);
      this.invoke('take_playtests_open').catch(() => undefined);
    });
    this.subscribe(NATIVE_EVENTS.playtestReproduce, (payload) => this.playtestReproduceListener?.(payload));
    this.subscribe(NATIVE_EVENTS.turnStreamed, (payload) => this.onTurnStreamed(payload));
    this.subscribe(NATIVE_EVENTS.chatsDeleted, (payload) => this.onChatsDeleted(payload));
  }

  setEditorHostClosedListener(listener: ((closed: EditorHostClosed) => void) | null): void {
    this.editorHostClosedListener = listener;
  }

  setBrowserHandoffLinkListener(listener: (() => void) | null): void {
    this.browserHandoffLinkListener = listener;
  }

  setPlaytestActivityListener(listener: ((notice: unknown) => void) | null): void {
    this.playtestActivityListener = listener;
  }

  setPlaytestsOpenListener(listener: ((notice: unknown) => void) | null): void {
    this.playtestsOpenListener = listener;
  }

  setPlaytestReproduceListener(listener: ((notice: unknown) => void) | null): void {
    this.playtestReproduceListener = listener;
  }

  setForeignTurnListener(listener: ((chatId: string, operationId: string) => void) | null): void {
    this.foreignTurnListener = listener;
  }

  setChatsDeletedListener(listener: ((sessionIds: string[]) => void) | null): void {
    this.chatsDeletedListener = listener;
  }

  private onTurnStreamed(payload: unknown): void {
    const chatId = streamedChatIdOf(payload);
    if (chatId === null) return;
    const poll = this.turnPolls.get(chatId);
    if (poll) {
      this.turnsStreamed.add(chatId);
      poll.wake();
      return;
    }
    const snapshot = this.lastSnapshot;
    if (!snapshot || snapshot.activeChat?.id !== chatId) return;
    if (this.operationByChatId.has(chatId) || this.turnsLeftToDock(snapshot)) return;
    if (this.foreignRefreshPending) return;
    this.foreignRefreshPending = true;
    this.wait(FOREIGN_TURN_REFRESH_MS).then(() => {
      this.foreignRefreshPending = false;
      if (this.disposed) return;
      this.refresh(chatId).catch(() => undefined);
    });
  }

  private onChatsDeleted(payload: unknown): void {
    const chatIds = deletedChatIdsOf(payload);
    if (chatIds.length === 0) return;
    const deleted = new Set(chatIds);
    for (const chatId of chatIds) this.store.deleteSession(localSessionId(chatId));
    const snapshot = this.lastSnapshot;
    if (!snapshot) return;
    const listed = snapshot.chats.filter((chat) => deleted.has(chat.id));
    if (listed.length === 0) return;
    const activeGone = snapshot.activeChat !== null && deleted.has(snapshot.activeChat.id);
    this.lastSnapshot = {
      ...snapshot,
      chats: snapshot.chats.filter((chat) => !deleted.has(chat.id)),
      activeChat: activeGone ? null : snapshot.activeChat,
      messages: activeGone ? [] : snapshot.messages,
    };
    this.recomputeProjectState();
    this.chatsDeletedListener?.(listed.map((chat) => localSessionId(chat.id)));
  }

  private listenWith<T, R>(event: string, normalize: (payload: unknown) => R | null, listener: (value: R) => void): Promise<Unlisten> {
    return listenQuietly<T>(event, ({ payload }) => {
      const value = normalize(payload);
      if (value !== null) listener(value);
    });
  }

  listenShareUploadProgress(listener: (progress: ShareUploadProgress) => void): Promise<Unlisten> {
    return this.listenWith(NATIVE_EVENTS.shareUploadProgress, shareUploadProgressOf, listener);
  }

  listenReceivedPlayDownloadProgress(
    listener: (progress: { packId: string | null; received: number; total: number }) => void,
  ): Promise<Unlisten> {
    return this.listenWith(NATIVE_EVENTS.receivedPlayDownloadProgress, receivedPlayDownloadOf, listener);
  }

  listenExportObtainPhase(listener: (phase: ExportObtainPhase) => void): Promise<Unlisten> {
    return this.listenWith(NATIVE_EVENTS.exportObtainPhase, exportObtainPhaseOf, listener);
  }

  listenExportObtainProgress(listener: (progress: { received: number; total: number }) => void): Promise<Unlisten> {
    return this.listenWith(NATIVE_EVENTS.exportObtainProgress, exportObtainProgressOf, listener);
  }

  listenEditorOpening(listener: (opening: EditorOpening) => void): Promise<Unlisten> {
    return this.listenWith(NATIVE_EVENTS.editorHostOpening, normalizeEditorOpening, listener);
  }

  listenDirectorAccountSignInPage(listener: (url: string) => void): Promise<Unlisten> {
    return this.listenWith(NATIVE_EVENTS.directorAccountSignInPage, signInPageOf, listener);
  }

  listenClaudeCodeSignInPage(listener: (url: string) => void): Promise<Unlisten> {
    return this.listenWith(NATIVE_EVENTS.claudeCodeSignInPage, signInPageOf, listener);
  }

  listenClaudeCodeInstallOutput(listener: (line: string) => void): Promise<Unlisten> {
    return this.listenWith(NATIVE_EVENTS.claudeCodeInstallOutput, installOutputLineOf, listener);
  }

  listenItchioPush(listener: (progress: ItchioPushProgress) => void): Promise<Unlisten> {
    return this.listenWith(NATIVE_EVENTS.itchioPushProgress, itchioPushProgressOf, listener);
  }

  // ---- Snapshot reads ----

  /** Turns are left to the editor's dock while it hosts the chat and this window is hidden. */
  private turnsLeftToDock(snapshot: AppSnapshot | null = this.lastSnapshot): boolean {
    if (!snapshot) return false;
    const hidden = typeof document !== 'undefined' && document.hidden === true;
    return !pageIsInTheEditor() && snapshot.hostMode === 'editor-dock' && snapshot.chatHost !== 'window' && hidden;
  }

  /** Reads the whole snapshot (the given chat active) and shows it. */
  async refresh(chatId?: string | null, options: { editorChat?: boolean } = {}): Promise<AppSnapshot | null> {
    const read = ++this.readsAsked;
    const args: Args = { chatId: chatId ? chatIdFromSessionId(chatId) : null };
    if (options.editorChat) args.editorChat = true;
    const snapshot = normalizeAppSnapshot(await this.invoke('app_snapshot', args));
    this.applyRead(read, snapshot);
    return this.lastSnapshot;
  }

  /** Reads the chat list only. */
  async refreshChats(chatId?: string | null): Promise<AppSnapshot | null> {
    const read = ++this.readsAsked;
    const args: Args = { chatId: chatId ? chatIdFromSessionId(chatId) : null, chatsOnly: true };
    let snapshot = normalizeAppSnapshot(await this.invoke('app_snapshot', args));
    // A chat-list read carries no messages: the active chat keeps those already read, and a
    // chat not read yet is not marked as read.
    const before = this.lastSnapshot;
    if (snapshot.messages.length === 0 && before && sameActiveChat(before, snapshot)) {
      snapshot = { ...snapshot, messages: before.messages };
    }
    this.applyRead(read, snapshot, snapshot.messages.length > 0);
    return this.lastSnapshot;
  }

  /** During a turn: the chat list and only the messages after the last user message. */
  async refreshDuringTurn(chatIdOrSession: string): Promise<AppSnapshot | null> {
    const chatId = chatIdFromSessionId(chatIdOrSession);
    const before = this.lastSnapshot;
    if (!before || before.activeChat?.id !== chatId) return this.refresh(chatId);
    const read = ++this.readsAsked;
    let lastUser = -1;
    before.messages.forEach((message, index) => {
      if (message.role === 'user') lastUser = index;
    });
    const after = before.messages.slice(lastUser + 1);
    const messagesAfter = {
      id: lastUser >= 0 ? before.messages[lastUser]!.id : null,
      known: after.map((message) => ({ id: message.id, revision: message.revision })),
    };
    const answer = normalizeAppSnapshot(
      await this.invoke('app_snapshot', { chatId, chatsOnly: true, messagesAfter }),
    );
    if (answer.activeChat?.id !== chatId || this.lastSnapshot !== before) return this.refresh(chatId);
    const byId = new Map(before.messages.map((message) => [message.id, message]));
    for (const message of answer.messages) {
      const held = byId.get(message.id);
      if (!held || held.revision <= message.revision) byId.set(message.id, message);
    }
    const messages = [...byId.values()].sort(compareMessagesByTime);
    this.applyRead(read, { ...answer, messages });
    return this.lastSnapshot;
  }

  /** Shows a read unless a newer one is already on screen (chat list and project facts apart). */
  private applyRead(read: number, snapshot: AppSnapshot, messagesRead = true): void {
    const previous = this.lastSnapshot;
    const carriesProject = snapshot.activeProjectRead;
    if (read > this.chatsShownFrom) {
      this.chatsShownFrom = read;
      let shown = snapshot;
      if (carriesProject) {
        this.gameShownFrom = read;
        this.lastGameReadStepsValue = snapshot.readSteps;
      } else if (previous && this.gameShownFrom > 0 && sameActiveChat(previous, snapshot)) {
        shown = { ...snapshot, ...projectFactsOf(previous) };
      } else {
        this.gameShownFrom = 0;
      }
      this.applyAppSnapshot(shown, messagesRead);
      return;
    }
    if (carriesProject && read > this.gameShownFrom && previous && sameActiveChat(previous, snapshot)) {
      this.gameShownFrom = read;
      this.lastGameReadStepsValue = snapshot.readSteps;
      this.applyAppSnapshot({ ...previous, ...projectFactsOf(snapshot) });
    }
  }

  private sessionOf(chat: LocalChat, at: number): SessionInput {
    const updatedAt = dateMsOrZero(chat.updatedAt);
    const metadata: SessionInput['metadata'] = {
      path: chat.folderPath,
      projectRootPath: chat.folderPath,
      host: 'local',
      name: chat.title,
    };
    if (chat.appServerThreadId !== null) metadata.claudeSessionId = chat.appServerThreadId;
    if (chat.projectIdentity !== null) metadata.workspaceProjectId = chat.projectIdentity;
    if (chat.modelKey !== null) {
      metadata.modelKey = chat.modelKey;
      if (chat.reasoningEffort !== null) metadata.reasoningEffort = chat.reasoningEffort;
    }
    if (chat.permissionMode !== null) metadata.permissionMode = chat.permissionMode;
    return {
      id: localSessionId(chat.id),
      seq: 0,
      createdAt: dateMsOrZero(chat.createdAt),
      updatedAt,
      lastMessageAt: updatedAt,
      active: false,
      activeAt: updatedAt,
      metadata,
      metadataVersion: 1,
      thinking: chat.id === this.pendingChatId,
      thinkingAt: at,
    };
  }

  private messageOf(message: LocalMessage): MessageInput {
    const base = {
      id: message.id,
      localId: null,
      createdAt: dateMsOrZero(message.createdAt),
      revision: message.revision,
      text: message.content,
    };
    if (message.role === 'user') {
      return {
        ...base,
        role: 'user',
        meta: { attachments: message.attachments ?? [], assetReferences: message.assetReferences ?? [] },
      };
    }
    return { ...base, role: 'agent', note: message.note, tip: message.tip };
  }

  /** Writes a snapshot into the session store and re-derives the project state. */
  private applyAppSnapshot(snapshot: AppSnapshot, writeMessages = true): void {
    this.lastSnapshot = snapshot;
    const at = this.now();
    this.store.applySessions(snapshot.chats.map((chat) => this.sessionOf(chat, at)));
    const listed = new Set(snapshot.chats.map((chat) => localSessionId(chat.id)));
    for (const sessionId of this.store.localSessionIds()) {
      if (!listed.has(sessionId)) this.store.deleteSession(sessionId);
    }
    if (snapshot.activeChat && writeMessages) {
      const sessionId = localSessionId(snapshot.activeChat.id);
      this.store.applyMessages(
        sessionId,
        snapshot.messages.map((message) => this.messageOf(message)),
      );
      this.store.applyMessagesLoaded(sessionId);
    }
    this.store.applyProfile(this.profileOf(at));
    this.store.applyReady();
    this.recomputeProjectState();
    for (const listener of [...this.snapshotListeners]) {
      try {
        listener(snapshot);
      } catch {
        // one listener's failure does not stop the others
      }
    }
    const active = snapshot.activeChat;
    const live = snapshot.activeChatLiveOperationId;
    if (active && live && !this.operationByChatId.has(active.id) && !this.turnsLeftToDock(snapshot)) {
      this.foreignTurnListener?.(active.id, live);
    }
  }

  // The snapshot names no account; the account screens fill the profile from the identity.
  private profileOf(at: number): Profile {
    return {
      id: null,
      timestamp: at,
      firstName: null,
      lastName: null,
      avatar: null,
      connectedServices: [],
      connectedServiceAccounts: [],
    };
  }

  /** Shows the last snapshot again (the pending chat's thinking mark may have changed). */
  recomputeThinking(): void {
    if (this.lastSnapshot) this.applyAppSnapshot(this.lastSnapshot);
  }

  private deriveProjectState(): LocalProjectState {
    return deriveLocalProjectState(this.lastSnapshot, {
      account: this.accountStatus,
      pendingChatId: this.pendingChatId,
      reconciliationByChatId: this.reconciliationByChatId,
      updateStatus: this.updateStatusValue,
    });
  }

  recomputeProjectState(): LocalProjectState {
    this.projectStateValue = this.deriveProjectState();
    return this.projectStateValue;
  }

  applyAccountStatus(status: unknown): void {
    this.accountStatus = status;
    this.recomputeProjectState();
  }

  // ---- Director turns ----

  private startPoll(
    chatId: string,
    read: (first: boolean) => Promise<boolean>,
    firstDelay: number,
  ): TurnPoll {
    const poll = new TurnPoll(this.now, this.wait);
    this.turnPolls.get(chatId)?.stop();
    this.turnPolls.set(chatId, poll);
    poll.done = (async () => {
      let first = true;
      try {
        while (!poll.isStopped) {
          await poll.pause(first ? firstDelay : POLL_MS);
          if (poll.isStopped) break;
          poll.notePoll();
          const carryOn = await read(first);
          first = false;
          if (!carryOn) break;
        }
      } finally {
        if (this.turnPolls.get(chatId) === poll) this.turnPolls.delete(chatId);
      }
    })();
    return poll;
  }

  /** True when this chat has an operation of this client and a turn is being followed. */
  turnStreamed(sessionId: string): boolean {
    return this.turnsStreamed.has(chatIdFromSessionId(sessionId));
  }

  private async mintValidated(): Promise<string> {
    return normalizeOperationId(await this.mintOperationId());
  }

  /** Sends a director message and follows its turn until the send command answers. */
  async send(
    sessionId: string,
    message: string,
    attachments: readonly string[] = [],
    assetReferences: readonly MessageAssetReference[] = [],
    options: SendOptions = {},
  ): Promise<unknown> {
    const chatId = chatIdFromSessionId(sessionId);
    const entry: OperationEntry = { promise: this.mintValidated(), id: null };
    this.operationByChatId.set(chatId, entry);
    let operationId: string;
    try {
      operationId = await entry.promise;
    } catch (failure) {
      if (this.operationByChatId.get(chatId) === entry) this.operationByChatId.delete(chatId);
      throw nativeFailure(failure);
    }
    entry.id = operationId;

    this.pendingChatId = chatId;
    this.recomputeThinking();
    this.recomputeProjectState();
    this.turnsStreamed.delete(chatId);

    let errors = 0;
    const poll = this.startPoll(
      chatId,
      async (first) => {
        try {
          if (first) await this.refresh(chatId);
          else await this.refreshDuringTurn(chatId);
        } catch {
          errors += 1;
          this.invoke('note_director_turn_poll_errors', { operationId, pollErrors: errors }).catch(() => undefined);
        }
        return true;
      },
      FIRST_POLL_MS,
    );

    const args: Args = { chatId, message, operationId };
    if (attachments.length > 0) args.attachments = [...attachments];
    if (assetReferences.length > 0) args.assetReferences = normalizeAssetReferences(assetReferences);
    args.gameDevNotes = options.gameDevNotes === true;
    args.buildTips = options.buildTips === true;
    const turnKind = options.ask ? 'ask' : options.kind;
    if (turnKind) args.turnKind = turnKind;
    if (options.conceptSheetPressed) args.conceptSheetPressed = true;
    if (options.compactFirst) args.compactFirst = true;
    appendIf(args, 'launch', options.launch);
    appendIf(args, 'shown', options.shown);

    let answer: unknown;
    let failure: unknown = null;
    let failed = false;
    try {
      answer = await this.invoke('send_director_message', args);
    } catch (error) {
      failed = true;
      failure = error;
    }

    await poll.stop();
    const stillOurs = () => this.operationByChatId.get(chatId) === entry;
    if (stillOurs() && this.pendingChatId === chatId) this.pendingChatId = null;
    try {
      await this.refresh(chatId);
    } catch {
      this.recomputeThinking();
    }
    if (stillOurs()) this.operationByChatId.delete(chatId);
    this.recomputeProjectState();
    if (failed) throw nativeFailure(failure);
    return answer;
  }

  /** Follows a turn that another page or process started, until it is no longer live. */
  follow(sessionId: string, operationId: string): void {
    const chatId = chatIdFromSessionId(sessionId);
    if (this.operationByChatId.has(chatId)) return;
    const entry: OperationEntry = { promise: Promise.resolve(operationId), id: operationId };
    this.operationByChatId.set(chatId, entry);
    this.pendingChatId = chatId;
    this.recomputeThinking();
    this.recomputeProjectState();

    const ended = () => {
      if (this.operationByChatId.get(chatId) !== entry) return true;
      const snapshot = this.lastSnapshot;
      return snapshot?.activeChat?.id === chatId && snapshot.activeChatLiveOperationId !== operationId;
    };
    const poll = this.startPoll(
      chatId,
      async () => {
        if (ended()) return false;
        if (!this.turnsLeftToDock()) {
          try {
            await this.refreshDuringTurn(chatId);
          } catch {
            // a failed read never ends the turn on this side; the next one tries again
          }
        }
        return !ended();
      },
      POLL_MS,
    );
    void poll.done.then(async () => {
      if (this.operationByChatId.get(chatId) === entry) this.operationByChatId.delete(chatId);
      // A send that took the chat over keeps its own pending mark.
      if (this.pendingChatId === chatId && !this.operationByChatId.has(chatId)) this.pendingChatId = null;
      this.recomputeProjectState();
      if (poll.stoppedByDispose) return;
      const release = this.holdEnding(chatId, operationId);
      try {
        await this.refresh(chatId);
      } catch {
        this.recomputeThinking();
      } finally {
        release();
      }
    });
  }

  /** Holds a chat's ending for one operation; the returned release works once. */
  holdEnding(chatIdOrSession: string, operationId: string): () => void {
    const chatId = chatIdFromSessionId(chatIdOrSession);
    let entry = this.endingOperations.get(chatId);
    if (!entry || entry.operationId !== operationId) {
      entry = { operationId, holds: 0 };
      this.endingOperations.set(chatId, entry);
    }
    entry.holds += 1;
    const held = entry;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      held.holds -= 1;
      if (held.holds <= 0 && this.endingOperations.get(chatId) === held) this.endingOperations.delete(chatId);
    };
  }

  /** Stops the chat's running turn; null when the turn is just ending. */
  async cancelSend(sessionId: string): Promise<{ operationId: string; state: 'cancelled' | 'completed' } | null> {
    const chatId = chatIdFromSessionId(sessionId);
    const entry = this.operationByChatId.get(chatId);
    if (!entry) {
      if (this.endingOperations.has(chatId)) return null;
      throw new Error('director_cancel_operation_unbound');
    }
    const operationId = await entry.promise;
    const release = this.holdEnding(chatId, operationId);
    try {
      return normalizeCancelReceipt(await this.invoke('cancel_director_turn', { chatId, operationId }), operationId);
    } finally {
      release();
    }
  }

  async answerAsk(sessionId: string, answers: Record<string, string>, requestId?: string | null): Promise<unknown> {
    const entry = this.operationByChatId.get(chatIdFromSessionId(sessionId));
    if (!entry) throw new Error('local_desktop_ask_operation_missing');
    return this.answerAskOf(await entry.promise, answers, requestId);
  }

  answerAskOf(operationId: string, answers: Record<string, string>, requestId?: string | null): Promise<unknown> {
    return this.invoke('answer_director_ask', { operationId, answers, requestId: requestId ?? null });
  }

  /** Stops every running poll, without the final reads. */
  dispose(): void {
    this.disposed = true;
    for (const poll of [...this.turnPolls.values()]) void poll.stop(true);
    if (this.quietWatch !== null) clearInterval(this.quietWatch);
    this.quietWatch = null;
  }

  // ---- Reads and chats ----

  private async thenRefresh<T>(answer: T, chatId: string | null | undefined): Promise<T> {
    await this.refresh(chatId ?? null);
    return answer;
  }

  async mintDirectorOperationId(): Promise<string> {
    return this.mintValidated();
  }

  async chatMessages(sessionId: string): Promise<LocalMessage[]> {
    const chatId = chatIdFromSessionId(sessionId);
    const messages = normalizeChatMessages(await this.invoke('chat_messages', { chatId }), chatId);
    const session = localSessionId(chatId);
    this.store.applyMessages(session, messages.map((message) => this.messageOf(message)));
    this.store.applyMessagesLoaded(session);
    return messages;
  }

  chatPeek(sessionId: string): Promise<unknown> {
    return this.invoke('chat_peek', { chatId: chatIdFromSessionId(sessionId) });
  }

  async createChat(title: string, folderPath: string): Promise<unknown> {
    const answer = await this.invoke('create_chat', { title, folderPath });
    return this.thenRefresh(answer, chatIdOfAnswer(answer));
  }

  async renameChat(sessionId: string, title: string): Promise<unknown> {
    const answer = await this.invoke('rename_chat', { chatId: chatIdFromSessionId(sessionId), title });
    await this.refresh();
    return answer;
  }

  async deleteChats(sessionIds: readonly string[]): Promise<unknown> {
    const chatIds = sessionIds.map(chatIdFromSessionId);
    const receipt = normalizeChatDelete(await this.invoke('delete_chats', { chatIds }), chatIds);
    for (const chatId of receipt.deletedChatIds) this.store.deleteSession(localSessionId(chatId));
    return this.thenRefresh(receipt, null);
  }

  setChatPinned(sessionId: string, pinned: boolean): Promise<unknown> {
    return this.invoke('set_chat_pinned', { chatId: chatIdFromSessionId(sessionId), pinned });
  }

  setChatArchived(sessionId: string, archived: boolean): Promise<unknown> {
    return this.invoke('set_chat_archived', { chatId: chatIdFromSessionId(sessionId), archived });
  }

  setChatTurnMode(sessionId: string, mode: string): Promise<unknown> {
    return this.invoke('set_chat_turn_mode', { chatId: chatIdFromSessionId(sessionId), mode });
  }

  async setChatModel(sessionId: string, modelKey: string, reasoningEffort: string | null = null): Promise<unknown> {
    const chatId = chatIdFromSessionId(sessionId);
    const answer = await this.invoke('set_chat_model', { chatId, modelKey, reasoningEffort });
    return this.thenRefresh(answer, chatId);
  }

  async setChatPermissionMode(sessionId: string, permissionMode: string): Promise<unknown> {
    const chatId = chatIdFromSessionId(sessionId);
    const answer = await this.invoke('set_chat_permission_mode', { chatId, permissionMode });
    return this.thenRefresh(answer, chatId);
  }

  async reselectChatFolder(sessionId: string, folderPath: string): Promise<unknown> {
    const chatId = chatIdFromSessionId(sessionId);
    const answer = await this.invoke('reselect_chat_folder', { chatId, folderPath });
    return this.thenRefresh(answer, chatId);
  }

  chatContextUsage(sessionId: string): Promise<unknown> {
    return this.invoke('chat_context_usage', { chatId: chatIdFromSessionId(sessionId) });
  }

  notifyChat(
    sessionId: string,
    title: string,
    body: string,
    onScreen: boolean,
    play?: { kind: string; playLabel?: string | null },
  ): Promise<unknown> {
    const args: Args = { chatId: chatIdFromSessionId(sessionId), title, body, onScreen };
    if (play) {
      args.kind = play.kind;
      args.playLabel = play.playLabel ?? null;
    }
    return this.invoke('notify_chat', args);
  }

  async messageImage(sha256: string, full = false): Promise<string | null> {
    return messageImageOf(await this.invoke('message_image', { sha256, full }));
  }

  async readChatPicture(sha256: string): Promise<string | null> {
    return chatPictureOf(await this.invoke('read_chat_picture', { sha256 }));
  }

  async readChatSound(path: string): Promise<string | null> {
    return chatSoundOf(await this.invoke('read_chat_sound', { path }));
  }

  setPendingComposerDraft(sessionId: string, draft: string): Promise<unknown> {
    return this.invoke('set_pending_composer_draft', { chatId: chatIdFromSessionId(sessionId), draft });
  }

  async takePendingComposerDraft(sessionId: string): Promise<string | null> {
    const answer = await this.invoke('take_pending_composer_draft', { chatId: chatIdFromSessionId(sessionId) });
    return textOrNullAnswer(answer, 'pending_composer_draft_contract_invalid');
  }

  writeFirstOpenThread(sessionId: string, thread: unknown): Promise<unknown> {
    return this.invoke('write_first_open_thread', { sessionId, thread });
  }

  async readFirstOpenThread(sessionId: string): Promise<{ thread: unknown; flushed: boolean } | null> {
    return normalizeFirstOpenThread(await this.invoke('read_first_open_thread', { sessionId }));
  }

  markFirstOpenThreadFlushed(sessionId: string): Promise<unknown> {
    return this.invoke('mark_first_open_thread_flushed', { sessionId });
  }

  async copyFirstMessageFiles(sessionId: string, paths: readonly string[]): Promise<unknown> {
    if (paths.length === 0) return [];
    return this.invoke('copy_first_message_files', { chatId: chatIdFromSessionId(sessionId), paths: [...paths] });
  }

  async expandDroppedFolders(paths: readonly string[]): Promise<{ files: string[]; leftOut: number }> {
    return normalizeExpandedFolders(await this.invoke('expand_dropped_folders', { paths: [...paths] }));
  }

  // ---- Director turns (other commands) ----

  stopDirectorSubagent(sessionId: string, callId: string): Promise<unknown> {
    return this.invoke('stop_director_subagent', { chatId: chatIdFromSessionId(sessionId), callId });
  }

  messageDirectorSubagent(sessionId: string, callId: string, text: string): Promise<unknown> {
    return this.invoke('message_director_subagent', { chatId: chatIdFromSessionId(sessionId), callId, text });
  }

  readTurnResult(sessionId: string): Promise<unknown> {
    return this.invoke('read_turn_result', { chatId: chatIdFromSessionId(sessionId) });
  }

  async noteTurnEnded(endedWith: string): Promise<boolean> {
    return trueOnly(await this.invoke('note_turn_ended', { endedWith }));
  }

  async turnRunning(): Promise<boolean> {
    return trueOnly(await this.invoke('turn_running'));
  }

  async turnWindowAway(): Promise<boolean> {
    return trueOnly(await this.invoke('turn_window_away'));
  }

  markNextStartARefresh(sessionId: string): Promise<unknown> {
    return this.invoke('mark_next_start_a_refresh', { chatId: chatIdFromSessionId(sessionId) });
  }

  async freeTierTurn(messages: unknown): Promise<{ modelId: string; text: string; remainingThisHour: number | null }> {
    return normalizeFreeTierTurn(await this.invoke('free_tier_turn', { messages }));
  }

  directorCodeJournal(sessionId: string): Promise<unknown> {
    return this.invoke('director_code_journal', { chatId: chatIdFromSessionId(sessionId) });
  }

  revertDirectorCodeChange(sessionId: string, relativePath: string, source: unknown): Promise<unknown> {
    return this.invoke('revert_director_code_change', { chatId: chatIdFromSessionId(sessionId), relativePath, source });
  }

  // ---- Attachments and assets ----

  async pickDirectorAttachments(imagesAllowed: boolean) {
    return normalizeAttachments(await this.invoke('pick_director_attachments', { imagesAllowed }));
  }

  async inspectDroppedAttachments(paths: readonly string[], imagesAllowed: boolean) {
    if (paths.length === 0) return [];
    return normalizeAttachments(await this.invoke('inspect_dropped_attachments', { paths: [...paths], imagesAllowed }));
  }

  async pasteDirectorAttachments() {
    return normalizeAttachments(await this.invoke('paste_director_attachments'));
  }

  async stagePastedAttachment(data: string) {
    if (!data) throw new Error('director_attachment_unreadable');
    return normalizeAttachments(await this.invoke('stage_pasted_attachment', { data }));
  }

  async previewDirectorAttachment(path: string): Promise<string | null> {
    try {
      return pngDataUrlOrNull(await this.invoke('preview_director_attachment', { path }));
    } catch {
      return null;
    }
  }

  async stageTextAttachment(text: string) {
    if (text.trim() === '') throw new Error('director_attachment_unreadable');
    return normalizeAttachments(await this.invoke('stage_text_attachment', { text }));
  }

  searchDirectorAssets(sessionId: string, query: string, limit: number): Promise<unknown> {
    if (!Number.isSafeInteger(limit) || limit <= 0) return Promise.reject(new Error('local_asset_search_limit_invalid'));
    return this.invoke('search_director_assets', { chatId: chatIdFromSessionId(sessionId), query, limit });
  }

  cancelDirectorAssetSearch(sessionId: string): Promise<unknown> {
    return this.invoke('cancel_director_asset_search', { chatId: chatIdFromSessionId(sessionId) });
  }

  pickDirectorAssetFile(): Promise<unknown> {
    return this.invoke('pick_director_asset_file');
  }

  previewDirectorAsset(sessionId: string, reference: unknown): Promise<unknown> {
    return this.invoke('preview_director_asset', { chatId: chatIdFromSessionId(sessionId), reference });
  }

  // ---- Turn changes, undo and checkpoints ----

  async lastReplyUndoStatus(sessionId: string): Promise<{ changes: number; redo: number }> {
    return normalizeUndoStatus(await this.invoke('last_reply_undo_status', { chatId: chatIdFromSessionId(sessionId) }));
  }

  undoLastReply(sessionId: string): Promise<unknown> {
    return this.invoke('undo_last_reply', { chatId: chatIdFromSessionId(sessionId) });
  }

  redoLastReply(sessionId: string): Promise<unknown> {
    return this.invoke('redo_last_reply', { chatId: chatIdFromSessionId(sessionId) });
  }

  chatTurnChanges(sessionId: string): Promise<unknown> {
    return this.invoke('chat_turn_changes', { chatId: chatIdFromSessionId(sessionId) });
  }

  turnChangedFiles(sessionId: string, turn: unknown): Promise<unknown> {
    return this.invoke('turn_changed_files', { chatId: chatIdFromSessionId(sessionId), turn });
  }

  turnFileVersions(sessionId: string, turn: unknown, path: string): Promise<unknown> {
    return this.invoke('turn_file_versions', { chatId: chatIdFromSessionId(sessionId), turn, path });
  }

  revertTurnFile(sessionId: string, turn: unknown, path: string): Promise<unknown> {
    return this.invoke('revert_turn_file', { chatId: chatIdFromSessionId(sessionId), turn, path });
  }

  revertTurnFileHunk(
    sessionId: string,
    turn: unknown,
    path: string,
    hunk: { afterStart: number; afterLines: readonly string[]; beforeLines: readonly string[] },
  ): Promise<unknown> {
    return this.invoke('revert_turn_file_hunk', {
      chatId: chatIdFromSessionId(sessionId),
      turn,
      path,
      afterStart: hunk.afterStart,
      afterLines: [...hunk.afterLines],
      beforeLines: [...hunk.beforeLines],
    });
  }

  revertTurn(sessionId: string, turn: unknown): Promise<unknown> {
    return this.invoke('revert_turn', { chatId: chatIdFromSessionId(sessionId), turn });
  }

  redoTurnRevert(sessionId: string, turn: unknown): Promise<unknown> {
    return this.invoke('redo_turn_revert', { chatId: chatIdFromSessionId(sessionId), turn });
  }

  async restoreCheckpoint(sessionId: string, turns: unknown): Promise<number> {
    return normalizeRestoreCount(
      await this.invoke('restore_checkpoint', { chatId: chatIdFromSessionId(sessionId), turns }),
    );
  }

  // ---- Projects, briefs and engines ----

  async createProjectChat(title: string, parentFolderPath: string, worldKind: '2d' | '3d' | null = null): Promise<unknown> {
    const answer = await this.invoke('create_project_chat', { title, parentFolderPath, worldKind });
    return this.thenRefresh(answer, chatIdOfAnswer(answer));
  }

  async templateCreateProjectChat(template: string, title: string, parentFolderPath: string): Promise<unknown> {
    const answer = await this.invoke('template_create_project_chat', { template, title, parentFolderPath });
    return this.thenRefresh(answer, chatIdOfAnswer(answer));
  }

  async createProjectChatInPlace(
    folderPath: string,
    projectName: string,
    worldKind: '2d' | '3d' | null = null,
  ): Promise<unknown> {
    const answer = await this.invoke('create_project_chat_in_place', { folderPath, projectName, worldKind });
    return this.thenRefresh(answer, chatIdOfAnswer(answer));
  }

  async bindProjectChat(title: string, folderPath: string): Promise<unknown> {
    const answer = await this.invoke('bind_project_chat', { title, folderPath });
    return this.thenRefresh(answer, chatIdOfAnswer(answer));
  }

  async renameProjectConfigName(folderPath: string, name: string): Promise<string> {
    return nonEmptyTextAnswer(
      await this.invoke('rename_project_config_name', { folderPath, name }),
      'project_rename_contract_invalid',
    );
  }

  async deleteProjectFolder(folderPath: string, sessionIds: readonly string[]): Promise<unknown> {
    const chatIds = sessionIds.map(chatIdFromSessionId);
    const receipt = normalizeProjectDelete(await this.invoke('delete_project_folder', { folderPath, chatIds }));
    for (const chatId of receipt.deletedChatIds) this.store.deleteSession(localSessionId(chatId));
    return this.thenRefresh(receipt, null);
  }

  scanFolder(folderPath: string, checkId?: string, reuseOpenScan?: boolean): Promise<unknown> {
    const args: Args = { folderPath };
    appendIf(args, 'checkId', checkId);
    appendIf(args, 'reuseOpenScan', reuseOpenScan);
    return this.invoke('scan_folder', args);
  }

  cancelFolderCheck(checkId: string): Promise<unknown> {
    return this.invoke('cancel_folder_check', { checkId });
  }

  async inspectOpenPath(path: string) {
    return normalizeInspectOpenPath(await this.invoke('inspect_open_path', { path }));
  }

  async unpackProjectZip(zipPath: string, checkId: string): Promise<string> {
    return nonEmptyTextAnswer(
      await this.invoke('unpack_project_zip', { zipPath, checkId }),
      'unpack_project_zip_contract_invalid',
    );
  }

  defaultProjectParentFolder(): Promise<unknown> {
    return this.invoke('default_project_parent_folder');
  }

  async newGamesFolderSetting() {
    return normalizeNewGamesFolder(await this.invoke('new_games_folder_setting'));
  }

  async setNewGamesFolder(folder: string | null) {
    return normalizeNewGamesFolder(await this.invoke('set_new_games_folder', { folder }));
  }

  async godotEngines() {
    return normalizeGodotEngines(await this.invoke('godot_engines'));
  }

  async locateGodotEngine(path: string) {
    return normalizeGodotEngine(await this.invoke('locate_godot_engine', { path }));
  }

  forgetGodotEngine(path: string): Promise<unknown> {
    return this.invoke('forget_godot_engine', { path });
  }

  async godotRecentProjects() {
    return normalizeRecentProjects(await this.invoke('godot_recent_projects'));
  }

  async projectGodotEngine(folderPath: string) {
    return normalizeProjectAdditions(await this.invoke('project_godot_engine', { folderPath }));
  }

  async setProjectGodotEngine(folderPath: string, enginePath: string | null) {
    return normalizeProjectAdditions(await this.invoke('set_project_godot_engine', { folderPath, enginePath }));
  }

  projectEngineBackup(folderPath: string): Promise<unknown> {
    return this.invoke('project_engine_backup', { folderPath });
  }

  async copyProjectForEngine(folderPath: string, checkId: string): Promise<string> {
    return nonEmptyTextAnswer(
      await this.invoke('copy_project_for_engine', { folderPath, checkId }),
      'copy_project_for_engine_contract_invalid',
    );
  }

  async convertGodot3Project(folderPath: string, checkId: string) {
    return normalizeGodot3Conversion(await this.invoke('convert_godot3_project', { folderPath, checkId }));
  }

  async upgradeProjectEngine(folderPath: string): Promise<boolean> {
    return trueOnly(await this.invoke('upgrade_project_engine', { folderPath }));
  }

  async projectAdditions(sessionId: string | null, folderPath: string | null) {
    return normalizeProjectAdditions(
      await this.invoke('project_additions', {
        chatId: sessionId ? chatIdFromSessionId(sessionId) : null,
        folderPath,
      }),
    );
  }

  addQuilloryForPlay(sessionId: string): Promise<unknown> {
    return this.invoke('add_quillory_for_play', { chatId: chatIdFromSessionId(sessionId) });
  }

  async projectRemovalPlan(sessionId: string) {
    return normalizeRemovalPlan(await this.invoke('project_removal_plan', { chatId: chatIdFromSessionId(sessionId) }));
  }

  async removeQuilloryFromProject(sessionId: string, keepWhatIsUsed: boolean) {
    return normalizeRemovalResult(
      await this.invoke('remove_quillory_from_project', { chatId: chatIdFromSessionId(sessionId), keepWhatIsUsed }),
    );
  }

  async reconcileProject(sessionId: string): Promise<unknown> {
    const chatId = chatIdFromSessionId(sessionId);
    const answer = await this.invoke('reconcile_project', { chatId });
    this.reconciliationByChatId.set(chatId, answer);
    this.recomputeProjectState();
    return this.thenRefresh(answer, chatId);
  }

  async readProjectCard(folderPath: string) {
    return normalizeProjectCard(await this.invoke('read_project_card', { folderPath }));
  }

  async readProjectThumbnail(folderPath: string): Promise<string> {
    return pngDataUrl(await this.invoke('read_project_thumbnail', { folderPath }), 'read_project_thumbnail_contract_invalid');
  }

  async readFolderGameBrief(folderPath: string): Promise<string | null> {
    return textOrNullAnswer(
      await this.invoke('read_folder_game_brief', { folderPath }),
      'read_folder_game_brief_contract_invalid',
    );
  }

  async gameBriefName(sessionId: string): Promise<string | null> {
    return textOrNullAnswer(
      await this.invoke('game_brief_name', { chatId: chatIdFromSessionId(sessionId) }),
      'game_brief_name_contract_invalid',
    );
  }

  writeGameBrief(sessionId: string, markdown: string): Promise<unknown> {
    return this.invoke('write_game_brief', { chatId: chatIdFromSessionId(sessionId), markdown });
  }

  async readGameBrief(sessionId: string): Promise<string | null> {
    return textOrNullAnswer(
      await this.invoke('read_game_brief', { chatId: chatIdFromSessionId(sessionId) }),
      'read_game_brief_contract_invalid',
    );
  }

  async recordBriefWorldKind(sessionId: string, worldKind: '2d' | '3d'): Promise<'2d' | '3d'> {
    return normalizeWorldKind(
      await this.invoke('record_brief_world_kind', { chatId: chatIdFromSessionId(sessionId), worldKind }),
    );
  }

  async unityProjectFacts(folderPath: string, source?: 'folder' | 'hub') {
    const args: Args = { folderPath };
    appendIf(args, 'source', source);
    return objectAnswer(await this.invoke('unity_project_facts', args), 'unity_project_facts_contract_invalid');
  }

  async convertUnityProject(folderPath: string, scope: unknown, source: unknown, checkId: string) {
    return objectAnswer(
      await this.invoke('convert_unity_project', { folderPath, scope, source, checkId }),
      'convert_unity_project_contract_invalid',
    );
  }

  deleteFailedUnityImport(projectPath: string): Promise<unknown> {
    return this.invoke('delete_failed_unity_import', { projectPath });
  }

  unityHubProjects(): Promise<unknown> {
    return this.invoke('unity_hub_projects');
  }

  pickUnityPackage(): Promise<unknown> {
    return this.invoke('pick_unity_package');
  }

  importUnityPackage(gamePath: string, packagePath: string, source: unknown): Promise<unknown> {
    return this.invoke('import_unity_package', { gamePath, packagePath, source });
  }

  unityPortSummary(folderPath: string): Promise<unknown> {
    return this.invoke('unity_port_summary', { folderPath });
  }

  unityPortCard(folderPath: string, action: string): Promise<unknown> {
    return this.invoke('unity_port_card', { folderPath, action });
  }

  // ---- Editor host, preview and play ----

  async openInGodot(sessionId: string): Promise<unknown> {
    const chatId = chatIdFromSessionId(sessionId);
    const answer = await this.invoke('open_in_godot', { chatId });
    return this.thenRefresh(answer, chatId);
  }

  async openProjectInEditor(sessionId: string, confirmAdditions: boolean) {
    return normalizeEditorPid(
      await this.invoke('open_project_in_editor', { chatId: chatIdFromSessionId(sessionId), confirmAdditions }),
    );
  }

  cancelEditorOpen(): Promise<unknown> {
    return this.invoke('cancel_editor_open');
  }

  async closeEditorHost(trigger: string) {
    return normalizeEditorClose(await this.invoke('close_editor_host', { trigger }));
  }

  editorOpenScene(sessionId: string): Promise<unknown> {
    return this.invoke('editor_open_scene', { chatId: chatIdFromSessionId(sessionId) });
  }

  setMainScene(sessionId: string, scene: string): Promise<unknown> {
    return this.invoke('set_main_scene', { chatId: chatIdFromSessionId(sessionId), scene });
  }

  moveChatToWindow(): Promise<unknown> {
    return this.invoke('move_chat_to_window');
  }

  moveChatToDock(): Promise<unknown> {
    return this.invoke('move_chat_to_dock');
  }

  showEditor(): Promise<unknown> {
    return this.invoke('show_editor');
  }

  noteWindowShowsChat(shows: boolean): Promise<unknown> {
    return this.invoke('note_window_shows_chat', { shows });
  }

  setChatCarry(sessionId: string, carry: unknown): Promise<unknown> {
    return this.invoke('set_chat_carry', { chatId: chatIdFromSessionId(sessionId), carry });
  }

  takeChatCarry(sessionId: string): Promise<unknown> {
    return this.invoke('take_chat_carry', { chatId: chatIdFromSessionId(sessionId) });
  }

  sendToEditor(message: string): Promise<unknown> {
    return this.invoke('send_to_editor', { message });
  }

  async setPreviewBounds(placement: Args) {
    return normalizePreviewEmbedding(await this.invoke('set_preview_bounds', placement));
  }

  async startGame(
    sessionId: string,
    options: { startedBy: string; surface?: string; scene?: string | null; anyway?: boolean; userData?: unknown },
  ): Promise<PreviewStartRecord> {
    const args: Args = { chatId: chatIdFromSessionId(sessionId), startedBy: options.startedBy };
    appendIf(args, 'surface', options.surface);
    appendIf(args, 'scene', options.scene);
    appendIf(args, 'anyway', options.anyway);
    appendIf(args, 'userData', options.userData);
    return this.timedPreviewStart(() => this.invoke('start_game', args));
  }

  /** Notes the page-clock times around a web-pack start for the play page to read. */
  private async timedPreviewStart(call: () => Promise<unknown>): Promise<PreviewStartRecord> {
    const clock = () => (typeof performance !== 'undefined' ? performance.now() : this.now());
    const askedAt = clock();
    const record = normalizePreviewStart(await call());
    if (record.mode === 'web_pack') {
      const runId = (record.webPack as { runId: number }).runId;
      const page = globalThis as unknown as Record<string, unknown>;
      const asks = isRecord(page.__QUILLORY_WEB_PLAY_ASKS__) ? page.__QUILLORY_WEB_PLAY_ASKS__ : {};
      asks[String(runId)] = { before: askedAt, after: clock() };
      page.__QUILLORY_WEB_PLAY_ASKS__ = asks;
    }
    return record;
  }

  async stopPreview(stoppedBy = 'app') {
    return normalizePreviewStop(await this.invoke('stop_preview', { stoppedBy }));
  }

  previewStatus(): Promise<unknown> {
    return this.invoke('preview_status');
  }

  bringPreviewToFront(): Promise<unknown> {
    return this.invoke('bring_preview_to_front');
  }

  bringAppToFront(): Promise<unknown> {
    return this.invoke('bring_app_to_front');
  }

  showGameNote(
    sessionId: string,
    text: string,
    options: { bar?: boolean; mainScene?: string; output?: unknown } = {},
  ): Promise<unknown> {
    const args: Args = { chatId: chatIdFromSessionId(sessionId), text, bar: options.bar === true };
    appendIf(args, 'mainScene', options.mainScene);
    appendIf(args, 'output', options.output);
    return this.invoke('show_game_note', args);
  }

  showGameNext(sessionId: string, step: unknown, source: unknown, working: boolean, afterPlay: boolean): Promise<unknown> {
    return this.invoke('show_game_next', { chatId: chatIdFromSessionId(sessionId), step, source, working, afterPlay });
  }

  async captureGameFrame() {
    return normalizeCapturedFrame(await this.invoke('capture_game_frame'));
  }

  async pickGamePoint(x: number, y: number) {
    return normalizeGamePoint(await this.invoke('pick_game_point', { x, y }));
  }

  releaseGameFrame(): Promise<unknown> {
    return this.invoke('release_game_frame');
  }

  prepareWebPlay(sessionId: string): Promise<unknown> {
    return this.invoke('prepare_web_play', { chatId: chatIdFromSessionId(sessionId) });
  }

  async readWebPlayPack(runId: number, index: number): Promise<Uint8Array> {
    return normalizeWebPlayPack(await this.invoke('read_web_play_pack', { runId, index }), runId, index);
  }

  async webPlayOutput(runId: number, lines: readonly string[], ended: boolean): Promise<boolean> {
    const answer = await this.invoke('web_play_output', { runId, lines: [...lines], ended });
    return isRecord(answer) && answer.current === true;
  }

  async playRunErrors(sessionId: string, sinceMs?: number) {
    const args: Args = { chatId: chatIdFromSessionId(sessionId) };
    if (sinceMs !== undefined) args.sinceMs = Math.floor(sinceMs);
    return normalizePlayRunErrors(await this.invoke('play_run_errors', args));
  }

  async playRunEnd(sessionId: string) {
    return normalizePlayRunEnd(await this.invoke('play_run_end', { chatId: chatIdFromSessionId(sessionId) }));
  }

  async previewRoomReport() {
    return normalizeRoomReport(await this.invoke('preview_room_report'), 'preview_room_report_contract_invalid');
  }

  async addSecondPlayer(playerName = 'Player 2') {
    return normalizeRoomReport(await this.invoke('add_second_player', { playerName }), 'add_second_player_contract_invalid');
  }

  async secondWindowStatus() {
    return normalizeSecondWindow(await this.invoke('second_window_status'));
  }

  async readFriendsCanJoin(sessionId: string) {
    return normalizeFriendsCanJoin(
      await this.invoke('read_friends_can_join', { chatId: chatIdFromSessionId(sessionId) }),
      'read_friends_can_join_contract_invalid',
    );
  }

  setNextPlayRoomJoin(code: string | null): Promise<unknown> {
    return this.invoke('set_next_play_room_join', { code });
  }

  async setFriendsCanJoin(sessionId: string, enabled: boolean) {
    return normalizeFriendsCanJoin(
      await this.invoke('set_friends_can_join', { chatId: chatIdFromSessionId(sessionId), enabled }),
      'set_friends_can_join_contract_invalid',
    );
  }

  // ---- Sharing and playtests ----

  async prepareShare(sessionId: string, title: string, force: boolean, preset?: string | null) {
    const args: Args = { chatId: chatIdFromSessionId(sessionId), title, force };
    appendIf(args, 'preset', preset);
    return normalizePrepareShare(await this.invoke('prepare_share', args));
  }

  async shareBuildPresets(sessionId: string) {
    return normalizeShareBuildPresets(await this.invoke('share_build_presets', { chatId: chatIdFromSessionId(sessionId) }));
  }

  async sharedLink(sessionId: string, title: string) {
    return normalizeSharedLink(await this.invoke('shared_link', { chatId: chatIdFromSessionId(sessionId), title }));
  }

  cancelShareUpload(sessionId: string): Promise<unknown> {
    return this.invoke('cancel_share_upload', { chatId: chatIdFromSessionId(sessionId) });
  }

  async readShareFrame(path: string): Promise<string> {
    return pngDataUrl(await this.invoke('read_share_frame', { path }), 'read_share_frame_contract_invalid');
  }

  async sendThisGame(
    sessionId: string,
    options: { title: string; asks: unknown; framePath: string | null; purpose: unknown; newLink: boolean },
  ) {
    return normalizeSentGame(
      await this.invoke('send_this_game', { chatId: chatIdFromSessionId(sessionId), ...options }),
    );
  }

  async downloadReceivedPlay(packId: string) {
    return normalizeReceivedPlayDownload(await this.invoke('download_received_play', { packId }));
  }

  cancelReceivedPlayDownload(packId: string): Promise<unknown> {
    return this.invoke('cancel_received_play_download', { packId });
  }

  readReceivedPlayMeta(packId: string): Promise<unknown> {
    return this.invoke('read_received_play_meta', { packId });
  }

  reportReceivedPlay(packId: string, reason: string): Promise<unknown> {
    return this.invoke('report_received_play', { packId, reason });
  }

  async startReceivedPlay(
    packId: string,
    shareClips: boolean,
    grant: unknown = null,
  ): Promise<{ record: PreviewStartRecord; playtestSessionId: string | null }> {
    const record = await this.timedPreviewStart(() =>
      this.invoke('start_received_play', { packId, shareClips, grant }),
    );
    const session = record.playtestSession;
    const playtestSessionId = isRecord(session) && typeof session.id === 'string' ? session.id : null;
    return { record, playtestSessionId };
  }

  answerReceivedPlaySurvey(packId: string, sessionId: string, answers: unknown): Promise<unknown> {
    return this.invoke('answer_received_play_survey', { packId, sessionId, answers });
  }

  async playtestClipsAvailable(): Promise<boolean> {
    try {
      return trueOnly(await this.invoke('playtest_clips_available'));
    } catch {
      return false;
    }
  }

  async preparePlaytestFix(sessionId: string, reportId: string, signature: string) {
    return normalizePreparedTurn(
      await this.invoke('prepare_playtest_fix', { sessionId, reportId, signature }),
      'prepare_playtest_fix_contract_invalid',
    );
  }

  async reproducePlaytest(sessionId: string, reportId: string, signature: string, tick: number | null = null) {
    return normalizeReproduction(
      await this.invoke('reproduce_playtest', { sessionId, reportId, signature, tick }),
    );
  }

  readPlaytestReproductions(sessionId: string): Promise<unknown> {
    return this.invoke('read_playtest_reproductions', { sessionId });
  }

  async draftPlaytestSurvey(chatSessionId: string, title: string, build: unknown) {
    return normalizeSurveyDraft(
      await this.invoke('draft_playtest_survey', { chatId: chatIdFromSessionId(chatSessionId), title, build }),
    );
  }

  async preparePlaytestSurveyTurn(packId: string, question: string) {
    return normalizePreparedTurn(
      await this.invoke('prepare_playtest_survey_turn', { packId, question }),
      'prepare_playtest_survey_turn_contract_invalid',
    );
  }

  listPlaytests(packId: string): Promise<unknown> {
    return this.invoke('list_playtests', { packId });
  }

  readPlaytestSession(sessionId: string): Promise<unknown> {
    return this.invoke('read_playtest_session', { sessionId });
  }

  revokePlayPack(packId: string): Promise<unknown> {
    return this.invoke('revoke_play_pack', { packId });
  }

  listPlaytestLinks(): Promise<unknown> {
    return this.invoke('list_playtest_links');
  }

  listPlaytestTesters(packId: string): Promise<unknown> {
    return this.invoke('list_playtest_testers', { packId });
  }

  async setPlaytestTesterCap(packId: string, testerCap: number | null): Promise<number> {
    return normalizeTesterCap(await this.invoke('set_playtest_tester_cap', { packId, testerCap }));
  }

  removePlaytestTester(packId: string, testerId: string): Promise<unknown> {
    return this.invoke('remove_playtest_tester', { packId, testerId });
  }

  wakePlaytestNotices(): Promise<unknown> {
    return this.invoke('wake_playtest_notices');
  }

  async markPlaytestsSeen(packIds: readonly string[]): Promise<unknown> {
    if (packIds.length === 0) return undefined;
    return this.invoke('mark_playtests_seen', { packIds: [...packIds] });
  }

  async readPlaytestNotifications(): Promise<boolean> {
    return onUnlessFalse(await this.invoke('read_playtest_notifications'));
  }

  async setPlaytestNotifications(on: boolean): Promise<boolean> {
    return trueOnly(await this.invoke('set_playtest_notifications', { on }));
  }

  async setPlaytestEmail(on: boolean): Promise<boolean> {
    return normalizePlaytestEmail(await this.invoke('set_playtest_email', { on }));
  }

  takePlaytestsOpen(): Promise<unknown> {
    return this.invoke('take_playtests_open');
  }

  playtestNoticeClicked(surface: string, packId: string | null): Promise<unknown> {
    return this.invoke('playtest_notice_clicked', { surface, packId });
  }

  // ---- Export and publishing ----

  async exportRelease(
    sessionId: string,
    options: {
      target: string;
      destinationPath: string;
      overwrite?: boolean;
      resolveManualConflict?: boolean;
      acknowledgeExternalProjectRights?: boolean;
      preset?: string | null;
    },
  ): Promise<unknown> {
    const chatId = chatIdFromSessionId(sessionId);
    const args: Args = { chatId, target: options.target, destinationPath: options.destinationPath };
    appendIf(args, 'overwrite', options.overwrite);
    appendIf(args, 'resolveManualConflict', options.resolveManualConflict);
    appendIf(args, 'acknowledgeExternalProjectRights', options.acknowledgeExternalProjectRights);
    appendIf(args, 'preset', options.preset);
    const answer = await this.invoke('export_release', args);
    return this.thenRefresh(answer, chatId);
  }

  async exportOverview(sessionId: string, debug: boolean, picked?: unknown) {
    const args: Args = { chatId: chatIdFromSessionId(sessionId), debug };
    appendIf(args, 'picked', picked);
    return normalizeExportOverview(await this.invoke('export_overview', args));
  }

  openGodotExportDialog(): Promise<unknown> {
    return this.invoke('open_godot_export_dialog');
  }

  cancelExport(): Promise<unknown> {
    return this.invoke('cancel_export');
  }

  steamPageFrames(projectFolder: string, limit: number): Promise<unknown> {
    return this.invoke('steam_page_frames', { projectFolder, limit });
  }

  steamPageImageData(path: string): Promise<unknown> {
    return this.invoke('steam_page_image_data', { path });
  }

  steamPageRead(projectFolder: string): Promise<unknown> {
    return this.invoke('steam_page_read', { projectFolder });
  }

  steamPageSave(projectFolder: string, listing: unknown): Promise<unknown> {
    return this.invoke('steam_page_save', { projectFolder, listing });
  }

  steamPagePutArt(projectFolder: string, slot: string, fileName: string, base64Bytes: string): Promise<unknown> {
    return this.invoke('steam_page_put_art', { projectFolder, slot, fileName, base64Bytes });
  }

  steamPageAddScreenshot(projectFolder: string, filePath: string): Promise<unknown> {
    return this.invoke('steam_page_add_screenshot', { projectFolder, filePath });
  }

  steamPageRemoveScreenshot(projectFolder: string, file: string): Promise<unknown> {
    return this.invoke('steam_page_remove_screenshot', { projectFolder, file });
  }

  steamPageSetTrailer(projectFolder: string, filePath: string): Promise<unknown> {
    return this.invoke('steam_page_set_trailer', { projectFolder, filePath });
  }

  steamPageRemoveTrailer(projectFolder: string): Promise<unknown> {
    return this.invoke('steam_page_remove_trailer', { projectFolder });
  }

  steamPageExport(projectFolder: string, destination: string, documents: unknown, assets: unknown): Promise<unknown> {
    return this.invoke('steam_page_export', { projectFolder, destination, documents, assets });
  }

  steamPageAiMade(projectFolder: string): Promise<unknown> {
    return this.invoke('steam_page_ai_made', { projectFolder });
  }

  async itchioMyGames() {
    return normalizeItchioGames(await this.invoke('itchio_my_games'));
  }

  async itchioGame(folderPath: string) {
    return normalizeItchioGame(await this.invoke('itchio_game', { folderPath }));
  }

  async itchioSetPage(folderPath: string, url: string, title: string) {
    return normalizeItchioGame(await this.invoke('itchio_set_page', { folderPath, url, title }));
  }

  async itchioStage(folderPath: string, channel: string): Promise<string> {
    return nonEmptyTextAnswer(await this.invoke('itchio_stage', { folderPath, channel }), 'itchio_stage_contract_invalid');
  }

  async itchioPush(folderPath: string, channel: string, buildPath: string, version: string) {
    return normalizeItchioTransfer(
      await this.invoke('itchio_push', { folderPath, channel, buildPath, version }),
      'itchio_push_contract_invalid',
    );
  }

  itchioNoteUpload(channel: string, stage: string, seconds: number, code: string | null): Promise<unknown> {
    return this.invoke('itchio_note_upload', { channel, stage, seconds, code });
  }

  async itchioPrepareButler() {
    return normalizeItchioTransfer(await this.invoke('itchio_prepare_butler'), 'itchio_butler_contract_invalid');
  }

  pickPublishingMedia(title: string, extensions: readonly string[], multiple: boolean): Promise<unknown> {
    return this.invoke('pick_publishing_media', { title, extensions: [...extensions], multiple });
  }

  /** Opens a link in the system browser; the native side decides which schemes it opens. */
  openExternalLink(url: string): Promise<unknown> {
    return this.invoke('open_external_link', { url });
  }

  // ---- Settings ----

  async editorViewSetting() {
    return editorViewOf(await this.invoke('editor_view_setting'));
  }

  async setEditorView(view: string): Promise<boolean> {
    return trueOnly(await this.invoke('set_editor_view', { view }));
  }

  async chatSoundsSetting(): Promise<boolean> {
    return onUnlessFalse(await this.invoke('chat_sounds_setting'));
  }

  async setChatSounds(on: boolean): Promise<boolean> {
    return onUnlessFalse(await this.invoke('set_chat_sounds', { on }));
  }

  async chatNotificationsSetting(): Promise<boolean> {
    return onUnlessFalse(await this.invoke('chat_notifications_setting'));
  }

  async setChatNotifications(on: boolean): Promise<boolean> {
    return onUnlessFalse(await this.invoke('set_chat_notifications', { on }));
  }

  async closeDuringTurnSetting() {
    return closeDuringTurnOf(await this.invoke('close_during_turn_setting'));
  }

  async setCloseDuringTurn(choice: string) {
    return closeDuringTurnOf(await this.invoke('set_close_during_turn', { choice }));
  }

  answerCloseDuringTurn(choice: string, dontAsk: boolean): Promise<unknown> {
    return this.invoke('answer_close_during_turn', { choice, dontAsk });
  }

  noteAfterPlay(on: boolean): Promise<unknown> {
    return this.invoke('note_after_play', { on });
  }

  async usageDataSetting(): Promise<boolean> {
    return trueOnly(await this.invoke('usage_data_setting'));
  }

  async setUsageData(on: boolean): Promise<boolean> {
    return trueOnly(await this.invoke('set_usage_data', { on }));
  }

  developerSettings(): Promise<unknown> {
    return this.invoke('developer_settings');
  }

  setDeveloperSetting(name: string, value: unknown): Promise<unknown> {
    return this.invoke('set_developer_setting', { name, value });
  }

  // ---- Account and sign-in ----

  async beginAccountSignIn(): Promise<unknown> {
    const status = await this.invoke('begin_account_sign_in');
    this.applyAccountStatus(status);
    return status;
  }

  async startAccountSignIn(trigger: string, provider?: string | null) {
    const args: Args = { trigger };
    appendIf(args, 'provider', provider);
    return normalizeSignInAttempt(await this.invoke('start_account_sign_in', args));
  }

  async startGuestSession() {
    const answer = normalizeGuestSession(await this.invoke('start_guest_session'));
    this.applyAccountStatus(answer.status);
    return answer;
  }

  async accountSignInAttempt(attemptId: string) {
    return normalizeSignInAttempt(await this.invoke('account_sign_in_attempt', { attemptId }));
  }

  async cancelAccountSignIn(attemptId: string) {
    return normalizeSignInCancelReceipt(await this.invoke('cancel_account_sign_in', { attemptId }));
  }

  nudgeSignInPoll(): Promise<unknown> {
    return this.invoke('nudge_sign_in_poll');
  }

  async verifyAccountSession(): Promise<unknown> {
    const status = await this.invoke('verify_account_session');
    this.applyAccountStatus(status);
    return status;
  }

  async verifyAccountSessionState(recent = false) {
    const answer = normalizeSessionState(
      await (recent ? this.invoke('verify_account_session_state', { recent: true }) : this.invoke('verify_account_session_state')),
    );
    this.applyAccountStatus(answer.status);
    return answer;
  }

  async signOutAccount(): Promise<unknown> {
    const status = await this.invoke('sign_out_account');
    this.applyAccountStatus(status);
    return status;
  }

  async accountIdentity() {
    return normalizeAccountIdentity(await this.invoke('account_identity'));
  }

  accountModels(): Promise<unknown> {
    return this.invoke('account_models');
  }

  async saveAccountOffer() {
    return normalizeSaveAccountOffer(await this.invoke('save_account_offer'));
  }

  async setSaveAccountOffer(offer: string) {
    return normalizeSaveAccountOffer(await this.invoke('set_save_account_offer', { offer }));
  }

  openAccountPage(page: string): Promise<unknown> {
    return this.invoke('open_account_page', { page });
  }

  takeBrowserHandoffLink(): Promise<unknown> {
    return this.invoke('take_browser_handoff_link');
  }

  async claimBrowserHandoff(token: string, parentFolder: string | null) {
    return normalizeBrowserHandoffClaim(await this.invoke('claim_browser_handoff', { token, parentFolder }));
  }

  // ---- AI accounts, coding agents and connectors ----

  async directorAccount() {
    return normalizeDirectorAccount(await this.invoke('director_account'));
  }

  async connectDirectorAccount() {
    return normalizeDirectorAccount(await this.invoke('connect_director_account'));
  }

  directorAccountOpenSignInPage(): Promise<unknown> {
    return this.invoke('director_account_open_sign_in_page');
  }

  cancelDirectorAccountSignIn(by: string): Promise<unknown> {
    return this.invoke('cancel_director_account_sign_in', { by });
  }

  async directorAccountModels() {
    return normalizeDirectorAccountModels(await this.invoke('director_account_models'));
  }

  async selectDirectorModel(modelId: string) {
    return normalizeDirectorAccount(await this.invoke('select_director_model', { modelId }));
  }

  async disconnectDirectorAccount() {
    return normalizeDirectorAccount(await this.invoke('disconnect_director_account'));
  }

  async claudeCodeStatus() {
    return normalizeClaudeCodeStatus(await this.invoke('claude_code_status'));
  }

  async claudeCodeModelDefaults() {
    return normalizeClaudeCodeModelDefaults(await this.invoke('claude_code_model_defaults'));
  }

  async claudeCodeInstall() {
    return normalizeClaudeCodeStatus(await this.invoke('claude_code_install'));
  }

  async claudeCodeSignIn() {
    return normalizeClaudeCodeStatus(await this.invoke('claude_code_sign_in'));
  }

  claudeCodeOpenSignInPage(): Promise<unknown> {
    return this.invoke('claude_code_open_sign_in_page');
  }

  claudeCodeCancelSignIn(by: string): Promise<unknown> {
    return this.invoke('claude_code_cancel_sign_in', { by });
  }

  async claudeCodeCheckUpdate() {
    return normalizeClaudeCodeStatus(await this.invoke('claude_code_check_update'));
  }

  async claudeCodeUpdate() {
    return normalizeClaudeCodeStatus(await this.invoke('claude_code_update'));
  }

  /** Asks for the plan usage of an own-AI vendor; true when an answer came. */
  async readOwnAiPlanUsage(vendor: 'claude' | 'chatgpt'): Promise<boolean> {
    try {
      await this.invoke(vendor === 'claude' ? 'claude_plan_usage' : 'chatgpt_plan_usage', {});
      return true;
    } catch {
      return false;
    }
  }

  async ownAiDemoChosen(): Promise<boolean> {
    const answer = await this.invoke('own_ai_demo_chosen');
    if (typeof answer !== 'boolean') {
      throw new ContractError('own_ai_demo_chosen_contract_invalid', 'not a boolean');
    }
    return answer;
  }

  chooseOwnAiDemo(): Promise<unknown> {
    return this.invoke('choose_own_ai_demo');
  }

  async lastOwnAi(): Promise<string | null> {
    return normalizeLastOwnAi(await this.invoke('last_own_ai'));
  }

  rememberLastOwnAi(modelKey: string): Promise<unknown> {
    return this.invoke('remember_last_own_ai', { modelKey });
  }

  async connectorKeyStatus(connector: string) {
    return normalizeConnectorKeyStatus(await this.invoke('connector_key_status', { connector }));
  }

  async setConnectorKey(connector: string, apiKey: string) {
    return normalizeConnectorKeyStatus(await this.invoke('set_connector_key', { connector, apiKey }));
  }

  async connectorModels(connector: string) {
    return normalizeConnectorModels(await this.invoke('connector_models', { connector }));
  }

  async clearConnectorKey(connector: string) {
    return normalizeConnectorKeyStatus(await this.invoke('clear_connector_key', { connector }));
  }

  async externalStageAccess() {
    return normalizeExternalStageAccess(await this.invoke('external_stage_access'));
  }

  async setExternalStageAccess(enabled: boolean, folderPath: string | null) {
    return normalizeExternalStageAccess(await this.invoke('set_external_stage_access', { enabled, folderPath }));
  }

  openAgentDeeplink(url: string): Promise<unknown> {
    return this.invoke('open_agent_deeplink', { url });
  }

  async installAgentKit(agent: string, remove = false) {
    const args: Args = { agent };
    if (remove) args.remove = true;
    return normalizeAgentKit(await this.invoke('install_agent_kit', args), remove);
  }

  // ---- Updates and the application ----

  private async storeUpdateStatus(answer: unknown): Promise<unknown> {
    this.updateStatusValue = answer;
    this.recomputeProjectState();
    return answer;
  }

  async localUpdateStatus(): Promise<unknown> {
    return this.storeUpdateStatus(await this.invoke('local_update_status', {}));
  }

  async checkLocalUpdate(source: string): Promise<unknown> {
    return this.storeUpdateStatus(await this.invoke('check_local_update', { source }));
  }

  async installLocalUpdate(trigger: string): Promise<unknown> {
    return this.storeUpdateStatus(await this.invoke('install_local_update', { trigger }));
  }

  async updateRequirement() {
    return normalizeUpdateRequirement(await this.invoke('update_requirement', {}));
  }

  async requiredUpdateFetch() {
    return normalizeRequiredUpdateFetch(await this.invoke('required_update_fetch', {}));
  }

  installUpdateViaInstaller(): Promise<unknown> {
    return this.invoke('install_update_via_installer', {});
  }

  reinstallCurrentVersion(): Promise<unknown> {
    return this.invoke('reinstall_current_version', {});
  }

  quitApp(): Promise<unknown> {
    return this.invoke('quit_app', {});
  }

  /** A product event; never fails its caller. */
  reportUnsignedDesktopEvent(eventName: string, metadata: Record<string, unknown> = {}): void {
    if (unofficialBuild) {
      keepUnsentRow(eventName, metadata);
      return;
    }
    this.invoke('report_unsigned_desktop_event', { eventName, metadata }).catch(() => undefined);
  }

  browserHost(): Promise<unknown> {
    return this.invoke('browser_host');
  }
}
