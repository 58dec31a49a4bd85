// Payloads of the native events the client hands on. Each normaliser gives the record its
// listeners read, or null for a payload to ignore.

import { isRecord, isSecureWebAddress, numberOr, oneOf, textOrNull, trimmedOrNull } from './check';

export const EDITOR_CLOSED_BY = ['projects', 'new_game', 'switch', 'chat', 'uninstall', 'other', 'project_list'] as const;

export interface EditorHostClosed {
  chatId: string | null;
  exitCode: number | null;
  terminatedByApp: boolean;
  turnRunning: boolean;
  cancelled: boolean;
  reopen: boolean;
  asChat: string | null;
  uninstall: boolean;
  windowVisible: boolean;
  closedBy: (typeof EDITOR_CLOSED_BY)[number] | null;
  handedBack: { nextSteps: unknown; playWhenDone: boolean; played: boolean } | null;
  unwrittenGameFolder: { folder: string | null; cause: 'controlled_folder_access' | 'not_writable'; error: string | null } | null;
  crashAddon: string | null;
  lowDiskSpace: { drive: string | null; freeBytes: number | null } | null;
  displayDriverReset: { adapters: { name: string | null; driver: string | null }[] } | null;
}

export function normalizeEditorHostClosed(payload: unknown): EditorHostClosed {
  const record = isRecord(payload) ? payload : {};
  const handedBack = isRecord(record.handedBack)
    ? {
        nextSteps: record.handedBack.nextSteps ?? null,
        playWhenDone: record.handedBack.playWhenDone === true,
        played: record.handedBack.played === true,
      }
    : null;
  const unwritten = isRecord(record.unwrittenGameFolder)
    ? {
        folder: textOrNull(record.unwrittenGameFolder.folder),
        cause: oneOf(record.unwrittenGameFolder.cause, ['controlled_folder_access'] as const, 'not_writable' as const),
        error: textOrNull(record.unwrittenGameFolder.error),
      }
    : null;
  const lowDisk = isRecord(record.lowDiskSpace)
    ? { drive: textOrNull(record.lowDiskSpace.drive), freeBytes: numberOr(record.lowDiskSpace.freeBytes, null) }
    : null;
  const driverReset = isRecord(record.displayDriverReset)
    ? {
        adapters: Array.isArray(record.displayDriverReset.adapters)
          ? record.displayDriverReset.adapters.map((adapter) => ({
              name: isRecord(adapter) ? textOrNull(adapter.name) : null,
              driver: isRecord(adapter) ? textOrNull(adapter.driver) : null,
            }))
          : [],
      }
    : null;
  return {
    chatId: textOrNull(record.chatId),
    exitCode: numberOr(record.exitCode, null),
    terminatedByApp: record.terminatedByApp === true,
    turnRunning: record.turnRunning === true,
    cancelled: record.cancelled === true,
    reopen: record.reopen === true,
    asChat: textOrNull(record.asChat),
    uninstall: record.uninstall === true,
    windowVisible: record.windowVisible === true,
    closedBy: oneOf(record.closedBy, EDITOR_CLOSED_BY, null),
    handedBack,
    unwrittenGameFolder: unwritten,
    crashAddon: textOrNull(record.crashAddon),
    lowDiskSpace: lowDisk,
    displayDriverReset: driverReset,
  };
}

export interface EditorOpening {
  chatId: string | null;
  phase: 'starting' | 'importing' | 'ready';
  elapsedMs: number | null;
  rendererFallback: boolean;
  stalledMs: number | null;
}

export function normalizeEditorOpening(payload: unknown): EditorOpening | null {
  if (!isRecord(payload)) return null;
  const phase = oneOf(payload.phase, ['starting', 'importing', 'ready'] as const, null);
  if (phase === null) return null;
  return {
    chatId: textOrNull(payload.chatId),
    phase,
    elapsedMs: numberOr(payload.elapsedMs, null),
    rendererFallback: payload.rendererFallback === true,
    stalledMs: numberOr(payload.stalledMs, null),
  };
}

/** The chat ids of a `desktop:chats_deleted` payload. */
export function deletedChatIdsOf(payload: unknown): string[] {
  if (!isRecord(payload) || !Array.isArray(payload.chatIds)) return [];
  return payload.chatIds.filter((id): id is string => typeof id === 'string' && id.trim() !== '');
}

/** The chat id a `desktop:turn_streamed` payload names. */
export function streamedChatIdOf(payload: unknown): string | null {
  return typeof payload === 'string' && payload !== '' ? payload : null;
}

export function signInPageOf(payload: unknown): string | null {
  return isSecureWebAddress(payload) ? payload : null;
}

export function installOutputLineOf(payload: unknown): string | null {
  if (typeof payload === 'string') return payload;
  return isRecord(payload) ? textOrNull(payload.line) : null;
}

export interface ShareUploadProgress {
  chatId: string | null;
  sent: number;
  total: number;
  done: number;
}

export function shareUploadProgressOf(payload: unknown): ShareUploadProgress | null {
  if (!isRecord(payload)) return null;
  const sent = numberOr(payload.sent, 0);
  return { chatId: textOrNull(payload.chatId), sent, total: numberOr(payload.total, 0), done: sent };
}

export function receivedPlayDownloadOf(
  payload: unknown,
): { packId: string | null; received: number; total: number } | null {
  if (!isRecord(payload)) return null;
  return {
    packId: textOrNull(payload.packId),
    received: numberOr(payload.received, 0),
    total: numberOr(payload.total, 0),
  };
}

export type ExportObtainPhase = 'downloading' | 'dotnet_sdk' | 'exporting';

export function exportObtainPhaseOf(payload: unknown): ExportObtainPhase | null {
  return oneOf(payload, ['downloading', 'dotnet_sdk', 'exporting'] as const, null);
}

export function exportObtainProgressOf(payload: unknown): { received: number; total: number } | null {
  if (!isRecord(payload)) return null;
  const total = numberOr(payload.total, 0);
  if (total <= 0) return null;
  return { received: numberOr(payload.received, 0), total };
}

export interface ItchioPushProgress {
  folderPath: string | null;
  progress: number;
  channel: 'windows' | 'linux' | 'html5';
  message: string | null;
}

export function itchioPushProgressOf(payload: unknown): ItchioPushProgress | null {
  if (!isRecord(payload) || typeof payload.progress !== 'number' || !Number.isFinite(payload.progress)) return null;
  const channel = oneOf(payload.channel, ['windows', 'linux', 'html5'] as const, null);
  if (channel === null) return null;
  return {
    folderPath: textOrNull(payload.folderPath),
    progress: payload.progress,
    channel,
    message: trimmedOrNull(payload.message),
  };
}
