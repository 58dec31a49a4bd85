// Checks of the answers that chats, director turns, projects, engines and previews rely on.
// Each returns the value the caller works with or throws a ContractError with the answer's
// code; answers that are only coerced (settings, flags) never fail.

import { z } from 'zod';
import { ContractError } from '../errors';
import {
  finiteNumber,
  isBase64DataUrl,
  isRecord,
  nonBlankText,
  nonEmptyText,
  nonNegativeSafeInteger,
  numberOr,
  oneOf,
  parseAnswer,
  safeInteger,
  text,
  textList,
  textOrNull,
  trimmedOrNull,
  pidNumber,
} from './check';

type Loose<T> = T & Record<string, unknown>;

// ---- Director turns ----

const OPERATION_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/** A lowercase canonical version-4 UUID. */
export function normalizeOperationId(value: unknown): string {
  if (typeof value !== 'string' || !OPERATION_ID.test(value)) {
    throw new ContractError('director_operation_id_invalid');
  }
  return value;
}

export interface CancelReceipt {
  operationId: string;
  state: 'cancelled' | 'completed';
}

export function normalizeCancelReceipt(value: unknown, operationId: string): CancelReceipt {
  const receipt = parseAnswer(
    z.object({ operationId: z.literal(operationId), state: z.enum(['cancelled', 'completed']) }),
    value,
    'director_cancel_contract_invalid',
  );
  return { operationId: receipt.operationId, state: receipt.state };
}

export interface DirectorAttachment {
  path: string;
  kind: 'image' | 'text';
  displayName: string;
  byteLength: number;
}

const attachmentListSchema = z.array(
  z.object({
    path: nonEmptyText,
    kind: z.enum(['image', 'text']),
    displayName: nonEmptyText,
    byteLength: nonNegativeSafeInteger,
  }),
);

/** Staged or picked attachment records. */
export function normalizeAttachments(value: unknown): Loose<DirectorAttachment>[] {
  parseAnswer(attachmentListSchema, value, 'picked_attachments_contract_invalid');
  return value as Loose<DirectorAttachment>[];
}

export function normalizeExpandedFolders(value: unknown): { files: string[]; leftOut: number } {
  const record = isRecord(value) ? value : {};
  const leftOut = record.leftOut;
  return {
    files: textList(record.files),
    leftOut: typeof leftOut === 'number' && Number.isSafeInteger(leftOut) && leftOut > 0 ? leftOut : 0,
  };
}

export function normalizeUndoStatus(value: unknown): { changes: number; redo: number } {
  const record = isRecord(value) ? value : {};
  return { changes: numberOr(record.changes, 0), redo: numberOr(record.redo, 0) };
}

/** The number of files a checkpoint restore put back or removed. */
export function normalizeRestoreCount(value: unknown): number {
  const answer = parseAnswer(
    z.object({ restored: z.array(z.unknown()), removed: z.array(z.unknown()) }),
    value,
    'restore_checkpoint_contract_invalid',
  );
  return answer.restored.length + answer.removed.length;
}

const FREE_TIER_TURN = z.object({
  schemaVersion: z.literal('quillory.freeTierTurn.v1'),
  modelId: text,
  result: z.object({ text: text }),
  remainingThisHour: z.union([finiteNumber, z.null()]),
});

export function normalizeFreeTierTurn(value: unknown): {
  modelId: string;
  text: string;
  remainingThisHour: number | null;
} {
  const turn = parseAnswer(FREE_TIER_TURN, value, 'free_tier_turn_contract_invalid');
  return { modelId: turn.modelId, text: turn.result.text, remainingThisHour: turn.remainingThisHour };
}

// ---- Chats ----

export interface ChatDeleteReceipt {
  schemaVersion: 'quillory.localChatDelete.v1';
  deletedChatIds: string[];
  historyCleanup: 'complete' | 'pending';
}

/** The delete receipt must name exactly the asked chats, in the asked order. */
export function normalizeChatDelete(value: unknown, asked: readonly string[]): ChatDeleteReceipt {
  const receipt = parseAnswer(
    z.object({
      schemaVersion: z.literal('quillory.localChatDelete.v1'),
      deletedChatIds: z
        .array(z.string().startsWith('chat_'))
        .min(1)
        .refine((ids) => new Set(ids).size === ids.length, 'repeated id'),
      historyCleanup: z.enum(['complete', 'pending']),
    }),
    value,
    'chat_delete_contract_invalid',
  );
  const same =
    receipt.deletedChatIds.length === asked.length && receipt.deletedChatIds.every((id, index) => id === asked[index]);
  if (!same) throw new ContractError('chat_delete_contract_invalid', 'deletedChatIds: not the asked chats');
  return receipt;
}

export function normalizeProjectDelete(value: unknown): Loose<{ deletedChatIds: string[] }> {
  const receipt = parseAnswer(
    z.object({ schemaVersion: z.literal('quillory.projectDelete.v1'), deletedChatIds: z.array(text) }),
    value,
    'project_delete_contract_invalid',
  );
  return { ...(value as Record<string, unknown>), deletedChatIds: receipt.deletedChatIds };
}

/** A non-empty text answer (a new name or folder). */
export function nonEmptyTextAnswer(value: unknown, code: string): string {
  return parseAnswer(nonEmptyText, value, code);
}

/** A text or null answer. */
export function textOrNullAnswer(value: unknown, code: string): string | null {
  return parseAnswer(z.union([text, z.null()]), value, code);
}

export function normalizeLastOwnAi(value: unknown): string | null {
  return parseAnswer(
    z.union([
      z.null(),
      z.string().refine((key) => key.startsWith('claude-code') || key.startsWith('chatgpt'), 'not an own-AI key'),
    ]),
    value,
    'last_own_ai_contract_invalid',
  );
}

export function normalizeFirstOpenThread(value: unknown): { thread: unknown; flushed: boolean } | null {
  const answer = parseAnswer(
    z.union([z.null(), z.object({ thread: z.unknown().optional(), flushed: z.boolean() })]),
    value,
    'first_open_thread_contract_invalid',
  );
  return answer === null ? null : { thread: answer.thread, flushed: answer.flushed };
}

// ---- Settings and switches ----

export type EditorView = 'beginner' | 'simple' | 'full';
export type CloseDuringTurn = 'ask' | 'keep' | 'quit';

export function editorViewOf(value: unknown): EditorView {
  return oneOf(value, ['beginner', 'simple', 'full'] as const, 'beginner');
}

export function closeDuringTurnOf(value: unknown): CloseDuringTurn {
  return oneOf(value, ['keep', 'quit'] as const, 'ask');
}

/** On unless the answer is false. */
export function onUnlessFalse(value: unknown): boolean {
  return value !== false;
}

/** True only when the answer is true. */
export function trueOnly(value: unknown): boolean {
  return value === true;
}

export function normalizeNewGamesFolder(value: unknown): Loose<{ folder: string; chosen: boolean }> {
  parseAnswer(z.object({ folder: text, chosen: z.boolean() }), value, 'new_games_folder_contract_invalid');
  return value as Loose<{ folder: string; chosen: boolean }>;
}

export function normalizeWorldKind(value: unknown): '2d' | '3d' {
  return parseAnswer(z.enum(['2d', '3d']), value, 'record_brief_world_kind_contract_invalid');
}

// ---- Pictures and sounds ----

/** A PNG data URL. */
export function pngDataUrl(value: unknown, code: string): string {
  if (!isBase64DataUrl(value, ['image/png'])) throw new ContractError(code, 'not a PNG data URL');
  return value;
}

export function pngDataUrlOrNull(value: unknown): string | null {
  return isBase64DataUrl(value, ['image/png']) ? value : null;
}

export function chatPictureOf(value: unknown): string | null {
  if (value === null) return null;
  if (!isBase64DataUrl(value, ['image/png', 'image/jpeg'])) {
    throw new ContractError('read_chat_picture_contract_invalid', 'not a PNG or JPEG data URL');
  }
  return value;
}

export function chatSoundOf(value: unknown): string | null {
  if (value === null) return null;
  if (!isBase64DataUrl(value, ['audio/wav', 'audio/ogg', 'audio/mpeg'])) {
    throw new ContractError('read_chat_sound_contract_invalid', 'not a sound data URL');
  }
  return value;
}

export function messageImageOf(value: unknown): string | null {
  if (value === null) return null;
  if (typeof value !== 'string' || !value.startsWith('data:image/')) {
    throw new ContractError('message_image_contract_invalid', 'not an image data URL');
  }
  return value;
}

export interface ProjectCard {
  name: string | null;
  icon: string | null;
  engineSeries: string | null;
  lastEditedMs: number | null;
}

export function normalizeProjectCard(value: unknown): ProjectCard | null {
  if (value === null) return null;
  if (!isRecord(value)) throw new ContractError('read_project_card_contract_invalid', 'not an object');
  return {
    name: textOrNull(value.name),
    icon: isBase64DataUrl(value.icon, ['image/png', 'image/svg+xml', 'image/jpeg', 'image/webp']) ? value.icon : null,
    engineSeries: textOrNull(value.engineSeries),
    lastEditedMs: numberOr(value.lastEditedMs, null),
  };
}

// ---- Engines and projects ----

export interface GodotEngine {
  path: string;
  version: string;
  source: 'bundled' | 'found' | 'located';
  series: string | null;
  major: number;
  minor: number;
  patch: number;
  status: unknown;
  dotnet: boolean;
  foundBy: string | null;
  missing: unknown;
}

const engineSchema = z.object({
  path: text,
  version: text,
  source: z.enum(['bundled', 'found', 'located']),
});

function integerOrZero(value: unknown): number {
  return typeof value === 'number' && Number.isSafeInteger(value) ? value : 0;
}

function engineOf(value: unknown): GodotEngine {
  const engine = parseAnswer(engineSchema, value, 'godot_engines_contract_invalid');
  const record = value as Record<string, unknown>;
  return {
    ...record,
    path: engine.path,
    version: engine.version,
    source: engine.source,
    series: textOrNull(record.series),
    major: integerOrZero(record.major),
    minor: integerOrZero(record.minor),
    patch: integerOrZero(record.patch),
    status: record.status ?? null,
    dotnet: record.dotnet === true,
    foundBy: textOrNull(record.foundBy),
    missing: record.missing ?? null,
  };
}

export function normalizeGodotEngines(value: unknown): GodotEngine[] {
  if (!Array.isArray(value)) throw new ContractError('godot_engines_contract_invalid', 'not a list');
  return value.map(engineOf);
}

export function normalizeGodotEngine(value: unknown): GodotEngine {
  return engineOf(value);
}

export interface RecentProject {
  folderPath: string;
  name: string | null;
  favorite: boolean;
  lastEditedMs: number | null;
}

export function normalizeRecentProjects(value: unknown): RecentProject[] {
  const list = parseAnswer(
    z.array(z.object({ folderPath: nonEmptyText, name: z.unknown().optional(), favorite: z.unknown().optional(), lastEditedMs: z.unknown().optional() })),
    value,
    'godot_recent_projects_contract_invalid',
  );
  return list.map((project) => ({
    folderPath: project.folderPath,
    name: trimmedOrNull(project.name),
    favorite: project.favorite === true,
    lastEditedMs: numberOr(project.lastEditedMs, null),
  }));
}

const probeSchema = z
  .object({ tier: z.unknown().optional(), missing: z.unknown().optional(), lines: z.unknown().optional() })
  .loose()
  .nullable()
  .optional();

const projectAdditionsSchema = z
  .object({
    needsConsent: z.boolean(),
    projectName: z.union([text, z.null()]).optional(),
    additions: z.array(z.object({ path: text, why: text, readOnly: z.boolean().optional() }).loose()),
    engine: z
      .object({
        path: text,
        version: text,
        series: z.union([text, z.null()]).optional(),
        dotnet: z.boolean().optional(),
        editorTools: z.unknown().optional(),
        playRuntime: z.unknown().optional(),
        chatDock: z.unknown().optional(),
        missing: z.unknown().optional(),
        probe: probeSchema,
      })
      .loose()
      .nullable()
      .optional(),
    folderPath: z.union([text, z.null()]).optional(),
    openInGodot: z.unknown().optional(),
  })
  .loose();

export type ProjectAdditions = z.output<typeof projectAdditionsSchema>;

export function normalizeProjectAdditions(value: unknown): ProjectAdditions {
  return parseAnswer(projectAdditionsSchema, value, 'project_additions_contract_invalid');
}

const inspectOpenPathSchema = z.union([
  z.object({ kind: z.enum(['folder', 'project-file']), folderPath: text }).loose(),
  z
    .object({
      kind: z.literal('zip'),
      zipPath: text,
      folderPath: z.union([text, z.null()]),
      folderExists: z.boolean(),
      projects: z.array(z.unknown()),
      error: z.union([text, z.null()]).optional(),
    })
    .loose(),
  z.object({ kind: z.enum(['file', 'missing']) }).loose(),
]);

export type OpenPathInspection = z.output<typeof inspectOpenPathSchema>;

export function normalizeInspectOpenPath(value: unknown): OpenPathInspection {
  return parseAnswer(inspectOpenPathSchema, value, 'inspect_open_path_contract_invalid');
}

const fileReasonSchema = z.object({ file: text, reason: text }).loose();
const leftoverSchema = z.object({ file: text, line: z.unknown().optional(), message: text }).loose();

export function normalizeGodot3Conversion(value: unknown): Loose<{ copyPath: string }> {
  const answer = parseAnswer(
    z
      .object({
        copyPath: nonEmptyText,
        summary: z.unknown().optional(),
        output: z.unknown().optional(),
        notConverted: z.array(fileReasonSchema).optional(),
        leftovers: z.array(leftoverSchema).optional(),
        unchecked: z.unknown().optional(),
        csharp: z.unknown().optional(),
        csharpProject: z.union([z.null(), z.object({}).loose()]).optional(),
      })
      .loose(),
    value,
    'convert_godot3_project_contract_invalid',
  );
  const csharpProject = isRecord(answer.csharpProject)
    ? {
        ...answer.csharpProject,
        build: oneOf(answer.csharpProject.build, ['passed', 'failed'] as const, 'notBuilt'),
      }
    : null;
  return {
    ...answer,
    notConverted: answer.notConverted ?? [],
    leftovers: answer.leftovers ?? [],
    csharpProject,
  };
}

const REMOVAL_PLAN_LISTS = [
  'removes',
  'restores',
  'blocks',
  'stagedAddons',
  'emptyFolders',
  'lines',
  'repositorySettings',
  'hooks',
  'kept',
  'readOnly',
] as const;

export function normalizeRemovalPlan(value: unknown): Loose<{ removable: boolean }> {
  const answer = parseAnswer(
    z
      .object({
        removable: z.boolean(),
        references: z.array(z.object({ file: text, uses: z.unknown().optional() }).loose()).optional(),
      })
      .loose(),
    value,
    'project_removal_plan_contract_invalid',
  );
  const plan: Record<string, unknown> = {
    ...answer,
    projectName: textOrNull(answer.projectName),
    references: answer.references ?? [],
    lfsKept: answer.lfsKept === true,
    world: answer.world ?? null,
  };
  for (const key of REMOVAL_PLAN_LISTS) {
    const list = answer[key];
    if (list !== undefined && !Array.isArray(list)) {
      throw new ContractError('project_removal_plan_contract_invalid', `${key}: not a list`);
    }
    plan[key] = list ?? [];
  }
  return plan as Loose<{ removable: boolean }>;
}

export function normalizeRemovalResult(value: unknown): Loose<{
  removed: unknown[];
  kept: unknown[];
  restored: unknown[];
  lfsKept: boolean;
}> {
  const answer = parseAnswer(
    z
      .object({ removed: z.array(z.unknown()), kept: z.array(z.unknown()), restored: z.array(z.unknown()) })
      .loose(),
    value,
    'remove_quillory_from_project_contract_invalid',
  );
  return { ...answer, lfsKept: answer.lfsKept === true };
}

/** Any object answer (the owner of the command fixes its fields). */
export function objectAnswer(value: unknown, code: string): Record<string, unknown> {
  if (!isRecord(value)) throw new ContractError(code, 'not an object');
  return value;
}

// ---- Editor host ----

export function normalizeEditorPid(value: unknown): Loose<{ pid: number }> {
  parseAnswer(z.object({ pid: safeInteger }).loose(), value, 'open_project_in_editor_contract_invalid');
  return value as Loose<{ pid: number }>;
}

export type EditorCloseAnswer =
  | { closed: true }
  | { closed: false; reason: 'unsaved' | 'unreachable' | 'read_only_open' | 'unanswered'; unsaved: string[] };

export function normalizeEditorClose(value: unknown): EditorCloseAnswer {
  const answer = parseAnswer(
    z.object({ closed: z.boolean() }).loose(),
    value,
    'close_editor_host_contract_invalid',
  );
  if (answer.closed) return { ...answer, closed: true };
  return {
    ...answer,
    closed: false,
    reason: oneOf(answer.reason, ['unsaved', 'unreachable', 'read_only_open'] as const, 'unanswered'),
    unsaved: textList(answer.unsaved),
  };
}

// ---- Play runs ----

function decodeBase64(encoded: string): Uint8Array {
  const fromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
  if (typeof fromBase64 === 'function') return fromBase64(encoded);
  const binary = atob(encoded);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

/** One piece of a web play pack, decoded. */
export function normalizeWebPlayPack(value: unknown, runId: number, index: number): Uint8Array {
  const piece = parseAnswer(
    z.object({ runId: z.literal(runId), index: z.literal(index), base64: text }),
    value,
    'web_play_pack_contract_invalid',
  );
  try {
    return decodeBase64(piece.base64);
  } catch {
    throw new ContractError('web_play_pack_contract_invalid', 'base64: not base64');
  }
}

export function normalizePlayRunErrors(value: unknown): Loose<{ errors: string[]; count: number }> {
  const answer = parseAnswer(
    z
      .object({
        schemaVersion: z.literal('quillory.playRunErrors.v1'),
        errors: z.array(nonBlankText),
        count: nonNegativeSafeInteger,
        gameErrors: z.unknown().optional(),
      })
      .loose()
      .refine((run) => run.count >= run.errors.length, { message: 'fewer than listed', path: ['count'] }),
    value,
    'play_run_errors_contract_invalid',
  );
  return answer;
}

export function normalizePlayRunEnd(value: unknown): {
  reason: string | null;
  exitCode: string | number | null;
  errorLine: string | null;
  lines: string[];
} {
  const answer = parseAnswer(
    z.object({ schemaVersion: z.literal('quillory.playRunEnd.v1') }).loose(),
    value,
    'play_run_end_contract_invalid',
  );
  return {
    reason: trimmedOrNull(answer.reason),
    exitCode: typeof answer.exitCode === 'number' && Number.isFinite(answer.exitCode) ? answer.exitCode : trimmedOrNull(answer.exitCode),
    errorLine: trimmedOrNull(answer.errorLine),
    lines: textList(answer.lines),
  };
}

export function normalizeCapturedFrame(value: unknown): {
  image: string;
  width: number;
  height: number;
  seconds: number | null;
} {
  const record = isRecord(value) ? value : {};
  return {
    image: typeof record.image === 'string' ? record.image : '',
    width: numberOr(record.width, 0),
    height: numberOr(record.height, 0),
    seconds: numberOr(record.seconds, null),
  };
}

export function normalizeGamePoint(value: unknown): { path: string; name: string } | null {
  if (!isRecord(value) || typeof value.path !== 'string' || typeof value.name !== 'string') return null;
  return { path: value.path, name: value.name };
}

export function normalizeSecondWindow(value: unknown): { running: boolean; pid: number | null } {
  const answer = parseAnswer(
    z.object({ running: z.boolean(), pid: z.unknown().optional() }),
    value,
    'second_window_status_contract_invalid',
  );
  return { running: answer.running, pid: pidNumber.safeParse(answer.pid).success ? (answer.pid as number) : null };
}

export const ROOM_REPORT_STATUSES = ['pending', 'own', 'failed', 'created', 'joined', 'solo'] as const;

export function normalizeRoomReport(value: unknown, code: string): Loose<{ status: (typeof ROOM_REPORT_STATUSES)[number] }> {
  parseAnswer(z.object({ status: z.enum(ROOM_REPORT_STATUSES) }).loose(), value, code);
  return value as Loose<{ status: (typeof ROOM_REPORT_STATUSES)[number] }>;
}

export function normalizeFriendsCanJoin(value: unknown, code: string): Loose<{ friendsCanJoin: boolean }> {
  parseAnswer(z.object({ friendsCanJoin: z.boolean() }).loose(), value, code);
  return value as Loose<{ friendsCanJoin: boolean }>;
}

