// The application snapshot (`app_snapshot`): the chats, the active chat with its messages and
// the facts about its project. Required parts are checked strictly; optional parts are
// normalised, and an unusable optional entry is dropped rather than failing the whole read.

import { z } from 'zod';
import { ContractError } from '../errors';
import { chatHostOf, type ChatHost } from '../chatCarry';
import {
  dateMs,
  isRecord,
  isResourcePath,
  nonBlankText,
  nonEmptyText,
  nonNegativeSafeInteger,
  parseAnswer,
  parseOrNull,
  safeInteger,
  sha256Text,
  text,
  trimmedOrNull,
} from './check';

export const CHAT_PERMISSION_MODES = ['plan', 'ask', 'edits', 'full'] as const;
export type ChatPermissionMode = (typeof CHAT_PERMISSION_MODES)[number];
export const MAX_DIRECTOR_ATTACHMENTS = 8;

const EFFORT_LEVEL = /^[a-z][a-z0-9_-]{0,31}$/;

export interface LocalChat {
  id: string;
  title: string;
  folderPath: string;
  createdAt: string;
  updatedAt: string;
  appServerThreadId: string | null;
  projectIdentity: string | null;
  modelKey: string | null;
  reasoningEffort: string | null;
  permissionMode: ChatPermissionMode | null;
}

export interface MessageAttachment {
  kind: 'image' | 'text';
  displayName: string;
  byteLength: number;
  sha256: string | null;
}

export interface MessageAssetReference {
  referenceId: string;
  sha256: string;
  displayName: string;
  projectPath: string;
  alreadyPresent: boolean;
}

export interface MessageTurn {
  startedAt: string;
  settledAt: string;
  ranOn: string | null;
  effort: string | null;
  ask: boolean;
}

/** A game-development note a turn left beside its reply (other members kept). */
export type TurnNote = { title: string; body: string } & Record<string, unknown>;
/** A build tip a turn left beside its reply (other members kept). */
export type TurnTip = { headline: string; body: string } & Record<string, unknown>;

export interface LocalMessage {
  id: string;
  chatId: string;
  content: string;
  createdAt: string;
  revision: number;
  role: 'user' | 'assistant' | 'system';
  attachments: MessageAttachment[] | null;
  assetReferences: MessageAssetReference[] | null;
  turn: MessageTurn | null;
  note: TurnNote | null;
  tip: TurnTip | null;
}

export type FolderStatus = 'ok' | 'missing' | 'identity_changed';
export type ChatCapability = 'stage' | 'native' | 'inspect' | 'blocked';
export type HostMode = 'editor-dock' | 'app-window';

export interface SetAsideItem {
  kind: 'world_change' | 'asset_import';
  code: string;
  at: string | number;
  family: string | null;
}

export interface OwnAiUsageWindow {
  minutes: number;
  scope: string;
  usedPercent: number;
  resetsAt: string | number | null;
  limiting: boolean;
}

export interface OwnAiUsageEntry {
  reportedAtMs: number;
  status: 'allowed' | 'warning' | 'rejected' | null;
  windows: OwnAiUsageWindow[];
}

export interface ChatTurnFailure {
  chatId: string;
  operationId: string;
  code: string;
  text: string;
  failedAt: string;
}

export interface AgentOverwrite {
  path: string;
  heldBy: string;
}

export interface AppSnapshot {
  schemaVersion: number;
  version: string;
  authenticated: boolean;
  chats: LocalChat[];
  messages: LocalMessage[];
  activeChat: LocalChat | null;
  activeChatFolderStatus: FolderStatus | null;
  activeChatCapability: ChatCapability | null;
  activeChatRepairable: boolean | null;
  activeChatPlayable: boolean | null;
  activeChatUnbuilt: boolean | null;
  activeChatDirectorEnabled: boolean | null;
  hostMode: HostMode;
  hostChatId: string | null;
  assetRights: unknown;
  activeProjectRead: boolean;
  readSteps: Record<string, number>;
  chatHost: ChatHost | null;
  activeChatLiveOperationId: string | null;
  activeChatSetAside: SetAsideItem[];
  ownAiUsage: { claude: OwnAiUsageEntry | null; chatgpt: OwnAiUsageEntry | null };
  chatTurnFailures: ChatTurnFailure[];
  chatLastAskedAt: Record<string, number>;
  chatPinnedAt: Record<string, number>;
  chatArchivedAt: Record<string, number>;
  chatsAsking: string[];
  chatsOnAsk: string[];
  chatsBuilding: string[];
  chatsAskingAgents: Record<string, string>;
  chatsRunningAgents: Record<string, number>;
  agentHolds: Record<string, Record<string, string[]>>;
  agentRuns: Record<string, Record<string, 'playing' | 'stopped'>>;
  agentOverwrites: Record<string, Record<string, AgentOverwrite[]>>;
}

// ---- Chats ----

const presentTextOrNull = z.union([text, z.null()]);
const optionalAbsent = <S extends z.ZodType>(schema: S) => z.union([schema, z.null()]).optional();

const chatSchema = z.object({
  id: text,
  title: text,
  folderPath: text,
  createdAt: text,
  updatedAt: text,
  appServerThreadId: presentTextOrNull,
  projectIdentity: presentTextOrNull,
  modelKey: optionalAbsent(text),
  reasoningEffort: optionalAbsent(z.string().regex(EFFORT_LEVEL, 'not an effort level')),
  permissionMode: optionalAbsent(z.enum(CHAT_PERMISSION_MODES)),
});

/** A chat record of the snapshot; absent optional fields become null. */
export function normalizeChat(value: unknown): LocalChat {
  const chat = parseAnswer(chatSchema, value, 'app_snapshot_chat_contract_invalid');
  return {
    id: chat.id,
    title: chat.title,
    folderPath: chat.folderPath,
    createdAt: chat.createdAt,
    updatedAt: chat.updatedAt,
    appServerThreadId: chat.appServerThreadId,
    projectIdentity: chat.projectIdentity,
    modelKey: chat.modelKey ?? null,
    reasoningEffort: chat.reasoningEffort ?? null,
    permissionMode: chat.permissionMode ?? null,
  };
}

// ---- Messages ----

const attachmentSchema = z.object({
  kind: z.enum(['image', 'text']),
  displayName: nonEmptyText,
  byteLength: nonNegativeSafeInteger,
  sha256: optionalAbsent(text),
});

const assetReferenceSchema = z
  .object({
    referenceId: text,
    sha256: sha256Text,
    displayName: nonBlankText,
    projectPath: z.string().refine(isResourcePath, 'not a res:// path'),
    alreadyPresent: z.boolean(),
  })
  .refine((reference) => reference.referenceId === `asset_${reference.sha256}`, 'reference id does not match digest');

const assetReferencesSchema = z
  .array(assetReferenceSchema)
  .min(1)
  .refine(
    (references) => new Set(references.map((reference) => reference.referenceId)).size === references.length,
    'repeated reference id',
  )
  .refine(
    (references) => new Set(references.map((reference) => reference.projectPath)).size === references.length,
    'repeated project path',
  );

const messageSchema = z
  .object({
    id: text,
    chatId: text,
    content: text,
    createdAt: text,
    revision: nonNegativeSafeInteger,
    role: z.enum(['user', 'assistant', 'system']),
    attachments: z.array(attachmentSchema).min(1).max(MAX_DIRECTOR_ATTACHMENTS).optional(),
    assetReferences: assetReferencesSchema.optional(),
    turn: z.unknown().optional(),
    note: z.unknown().optional(),
    tip: z.unknown().optional(),
  })
  .refine((message) => message.role === 'user' || message.attachments === undefined, {
    message: 'attachments on a message that is not the user’s',
    path: ['attachments'],
  })
  .refine((message) => message.role === 'user' || message.assetReferences === undefined, {
    message: 'asset references on a message that is not the user’s',
    path: ['assetReferences'],
  });

function turnOf(value: unknown): MessageTurn | null {
  if (!isRecord(value) || typeof value.startedAt !== 'string' || typeof value.settledAt !== 'string') return null;
  return {
    startedAt: value.startedAt,
    settledAt: value.settledAt,
    ranOn: typeof value.ranOn === 'string' ? value.ranOn : null,
    effort: typeof value.effort === 'string' ? value.effort : null,
    ask: value.ask === true,
  };
}

function noteOf(value: unknown): TurnNote | null {
  if (!isRecord(value) || trimmedOrNull(value.title) === null || trimmedOrNull(value.body) === null) return null;
  return value as TurnNote;
}

function tipOf(value: unknown): TurnTip | null {
  if (!isRecord(value) || trimmedOrNull(value.headline) === null || trimmedOrNull(value.body) === null) return null;
  return value as TurnTip;
}

/** A message record of the snapshot (or of `chat_messages`). */
export function normalizeMessage(value: unknown): LocalMessage {
  const message = parseAnswer(messageSchema, value, 'app_snapshot_message_contract_invalid');
  return {
    id: message.id,
    chatId: message.chatId,
    content: message.content,
    createdAt: message.createdAt,
    revision: message.revision,
    role: message.role,
    attachments: message.attachments
      ? message.attachments.map((attachment) => ({ ...attachment, sha256: attachment.sha256 ?? null }))
      : null,
    assetReferences: message.assetReferences ?? null,
    turn: turnOf(message.turn),
    note: noteOf(message.note),
    tip: tipOf(message.tip),
  };
}

// ---- The snapshot ----

const nullableBoolean = z.union([z.boolean(), z.null()]);

const snapshotSchema = z.object({
  schemaVersion: safeInteger.refine((value) => value >= 1, 'below 1'),
  version: nonEmptyText,
  authenticated: z.boolean(),
  chats: z.array(z.unknown()),
  messages: z.array(z.unknown()),
  activeChat: z.unknown().refine((value) => value !== undefined, 'missing'),
  activeChatFolderStatus: z.union([z.enum(['ok', 'missing', 'identity_changed']), z.null()]),
  activeChatCapability: z.union([z.enum(['stage', 'native', 'inspect', 'blocked']), z.null()]),
  activeChatRepairable: nullableBoolean,
  activeChatPlayable: nullableBoolean,
  activeChatUnbuilt: nullableBoolean,
  activeChatDirectorEnabled: nullableBoolean,
  hostMode: z.enum(['editor-dock', 'app-window']),
  hostChatId: z.union([nonEmptyText, z.null()]),
});

const READ_STEP_NAME = /^[a-z]{1,32}$/;

function readStepsOf(value: unknown): Record<string, number> {
  const steps: Record<string, number> = {};
  if (!isRecord(value)) return steps;
  for (const [name, count] of Object.entries(value)) {
    if (READ_STEP_NAME.test(name) && typeof count === 'number' && Number.isSafeInteger(count) && count >= 0) {
      steps[name] = count;
    }
  }
  return steps;
}

const setAsideSchema = z.object({
  kind: z.enum(['world_change', 'asset_import']),
  code: nonEmptyText,
  at: z.union([text, z.number()]),
  family: optionalAbsent(text),
});

function setAsideOf(value: unknown): SetAsideItem[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((item) => {
    const parsed = parseOrNull(setAsideSchema, item);
    return parsed ? [{ ...parsed, family: parsed.family ?? null }] : [];
  });
}

const usageWindowSchema = z.object({
  minutes: z.number().refine((value) => Number.isFinite(value) && value >= 0, 'not a duration'),
  scope: text,
  usedPercent: z.number().refine(Number.isFinite, 'not finite'),
  resetsAt: z.union([text, z.number(), z.null()]).optional(),
  limiting: z.boolean(),
});

const usageEntrySchema = z.object({
  reportedAtMs: z.number().refine(Number.isFinite, 'not finite'),
  status: z.union([z.enum(['allowed', 'warning', 'rejected']), z.null()]).optional(),
  windows: z.array(usageWindowSchema),
});

function usageEntryOf(value: unknown): OwnAiUsageEntry | null {
  const parsed = parseOrNull(usageEntrySchema, value);
  if (!parsed) return null;
  return {
    reportedAtMs: parsed.reportedAtMs,
    status: parsed.status ?? null,
    windows: parsed.windows.map((window) => ({ ...window, resetsAt: window.resetsAt ?? null })),
  };
}

const turnFailureSchema = z.object({
  chatId: nonEmptyText,
  operationId: text,
  code: nonEmptyText,
  text: text,
  failedAt: text,
});

function mapOf<T>(value: unknown, entry: (item: unknown) => T | null): Record<string, T> {
  const out: Record<string, T> = {};
  if (!isRecord(value)) return out;
  for (const [key, item] of Object.entries(value)) {
    if (key === '') continue;
    const kept = entry(item);
    if (kept !== null) out[key] = kept;
  }
  return out;
}

function idList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string' && id !== '') : [];
}

function textListOrNull(value: unknown): string[] | null {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : null;
}

function overwritesOf(value: unknown): AgentOverwrite[] | null {
  if (!Array.isArray(value)) return null;
  return value.flatMap((item) =>
    isRecord(item) && typeof item.path === 'string' && typeof item.heldBy === 'string'
      ? [{ path: item.path, heldBy: item.heldBy }]
      : [],
  );
}

/** Checks and normalises an `app_snapshot` answer. */
export function normalizeAppSnapshot(value: unknown): AppSnapshot {
  const base = parseAnswer(snapshotSchema, value, 'app_snapshot_contract_invalid');
  const raw = value as Record<string, unknown>;
  const chats = base.chats.map(normalizeChat);
  const activeChat = base.activeChat === null ? null : normalizeChat(base.activeChat);
  const messages = base.messages.map(normalizeMessage);

  if (activeChat && !chats.some((chat) => chat.id === activeChat.id)) {
    throw new ContractError('app_snapshot_relationship_invalid', 'active chat is not listed');
  }
  if (messages.some((message) => message.chatId !== activeChat?.id)) {
    throw new ContractError('app_snapshot_relationship_invalid', 'message of another chat');
  }

  const usage = isRecord(raw.ownAiUsage) ? raw.ownAiUsage : {};
  return {
    ...base,
    chats,
    messages,
    activeChat,
    assetRights: raw.assetRights ?? null,
    activeProjectRead: raw.activeProjectRead !== false,
    readSteps: readStepsOf(raw.readSteps),
    chatHost: chatHostOf(raw.chatHost),
    activeChatLiveOperationId:
      typeof raw.activeChatLiveOperationId === 'string' && raw.activeChatLiveOperationId !== ''
        ? raw.activeChatLiveOperationId
        : null,
    activeChatSetAside: setAsideOf(raw.activeChatSetAside),
    ownAiUsage: { claude: usageEntryOf(usage.claude), chatgpt: usageEntryOf(usage.chatgpt) },
    chatTurnFailures: Array.isArray(raw.chatTurnFailures)
      ? raw.chatTurnFailures.flatMap((item) => {
          const parsed = parseOrNull(turnFailureSchema, item);
          return parsed ? [parsed] : [];
        })
      : [],
    chatLastAskedAt: mapOf(raw.chatLastAskedAt, dateMs),
    chatPinnedAt: mapOf(raw.chatPinnedAt, dateMs),
    chatArchivedAt: mapOf(raw.chatArchivedAt, dateMs),
    chatsAsking: idList(raw.chatsAsking),
    chatsOnAsk: idList(raw.chatsOnAsk),
    chatsBuilding: idList(raw.chatsBuilding),
    chatsAskingAgents: mapOf(raw.chatsAskingAgents, trimmedOrNull),
    chatsRunningAgents: mapOf(raw.chatsRunningAgents, (count) =>
      typeof count === 'number' && Number.isSafeInteger(count) && count > 0 ? count : null,
    ),
    agentHolds: mapOf(raw.agentHolds, (agents) => mapOf(agents, textListOrNull)),
    agentRuns: mapOf(raw.agentRuns, (agents) =>
      mapOf(agents, (run) => (run === 'playing' || run === 'stopped' ? run : null)),
    ),
    agentOverwrites: mapOf(raw.agentOverwrites, (agents) => mapOf(agents, overwritesOf)),
  };
}

/** The messages of `chat_messages`: every one must belong to the asked chat. */
export function normalizeChatMessages(value: unknown, chatId: string): LocalMessage[] {
  if (!Array.isArray(value)) throw new ContractError('chat_messages_invalid', 'not a list');
  let messages: LocalMessage[];
  try {
    messages = value.map(normalizeMessage);
  } catch (failure) {
    throw new ContractError('chat_messages_invalid', failure instanceof Error ? failure.message : undefined);
  }
  if (messages.some((message) => message.chatId !== chatId)) {
    throw new ContractError('chat_messages_invalid', 'message of another chat');
  }
  return messages;
}
