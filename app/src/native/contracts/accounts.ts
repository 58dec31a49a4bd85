// Checks of the answers about accounts, sign-in, AI providers, coding agents, connectors,
// itch.io publishing and updates.

import { z } from 'zod';
import { ContractError } from '../errors';
import {
  isRecord,
  isSecureWebAddress,
  nonBlankText,
  nonEmptyText,
  numberOr,
  oneOf,
  parseAnswer,
  text,
  textList,
  textOrNull,
  trimmedOrNull,
} from './check';

type Loose<T> = T & Record<string, unknown>;

// ---- Account sign-in ----

export const SIGN_IN_PHASES = ['awaitingBrowser', 'completing', 'signedIn', 'cancelled', 'failed'] as const;
export type SignInPhase = (typeof SIGN_IN_PHASES)[number];

export function normalizeSignInAttempt(value: unknown): Loose<{ phase: SignInPhase; attemptId: string }> {
  parseAnswer(
    z.object({ phase: z.enum(SIGN_IN_PHASES), attemptId: nonEmptyText }).loose(),
    value,
    'account_sign_in_attempt_contract_invalid',
  );
  return value as Loose<{ phase: SignInPhase; attemptId: string }>;
}

export const SIGN_IN_CANCEL_DISPOSITIONS = ['accepted', 'notCancellable', 'alreadySettled', 'notFound'] as const;

export function normalizeSignInCancelReceipt(
  value: unknown,
): Loose<{ attemptId: string; disposition: (typeof SIGN_IN_CANCEL_DISPOSITIONS)[number] }> {
  parseAnswer(
    z.object({ attemptId: text, disposition: z.enum(SIGN_IN_CANCEL_DISPOSITIONS) }).loose(),
    value,
    'account_sign_in_cancel_receipt_contract_invalid',
  );
  return value as Loose<{ attemptId: string; disposition: (typeof SIGN_IN_CANCEL_DISPOSITIONS)[number] }>;
}

export function normalizeSessionState(value: unknown): Loose<{
  status: unknown;
  signedOutReason: 'account_session_expired' | null;
}> {
  const answer = parseAnswer(
    z
      .object({
        status: z.unknown().refine((status) => status !== undefined, 'missing'),
        signedOutReason: z.union([z.literal('account_session_expired'), z.null()]).optional(),
      })
      .loose(),
    value,
    'account_session_state_contract_invalid',
  );
  return { ...answer, signedOutReason: answer.signedOutReason ?? null };
}

export function normalizeGuestSession(value: unknown): Loose<{ created: boolean; status: unknown; firstRunArm: unknown }> {
  const answer = parseAnswer(
    z.object({ created: z.boolean(), status: z.unknown().refine((status) => status !== undefined, 'missing') }).loose(),
    value,
    'guest_session_contract_invalid',
  );
  return { ...answer, firstRunArm: answer.firstRunArm ?? null };
}

export type SaveAccountOffer = 'not_played' | 'offer' | 'done';

export function normalizeSaveAccountOffer(value: unknown): SaveAccountOffer {
  return parseAnswer(z.enum(['not_played', 'offer', 'done']), value, 'save_account_offer_contract_invalid');
}

export interface AccountIdentity {
  email: string | null;
  displayName: string | null;
  imageUrl: string | null;
  guest: boolean;
  unread: boolean;
}

export function normalizeAccountIdentity(value: unknown): AccountIdentity {
  const record = isRecord(value) ? value : {};
  const imageUrl = typeof record.imageUrl === 'string' && /^https?:\/\//i.test(record.imageUrl) ? record.imageUrl : null;
  return {
    email: trimmedOrNull(record.email),
    displayName: trimmedOrNull(record.displayName),
    imageUrl,
    guest: record.guest === true,
    unread: record.unread === true,
  };
}

export interface BrowserHandoffClaim {
  folderPath: string;
  title: string;
  lines: { speaker: 'You' | 'Quillory'; text: string }[];
}

export function normalizeBrowserHandoffClaim(value: unknown): BrowserHandoffClaim {
  const answer = parseAnswer(
    z.object({ folderPath: nonBlankText, title: z.unknown().optional(), lines: z.array(z.unknown()) }).loose(),
    value,
    'claim_browser_handoff_contract_invalid',
  );
  return {
    folderPath: answer.folderPath,
    title: trimmedOrNull(answer.title) ?? 'Game',
    lines: answer.lines.flatMap((line) =>
      isRecord(line) &&
      (line.speaker === 'You' || line.speaker === 'Quillory') &&
      typeof line.text === 'string' &&
      line.text.trim() !== ''
        ? [{ speaker: line.speaker, text: line.text }]
        : [],
    ),
  };
}

// ---- Claude Code ----

const CLAUDE_REFUSALS = ['plan_not_included', 'region_not_supported', 'org_not_allowed'] as const;

export interface AgentModel {
  id: string;
  label: string;
  isDefault: boolean;
  description: string | null;
  effortLevels: string[];
  resolvedModel: string | null;
}

function agentModelsOf(value: unknown): AgentModel[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((model) => {
    if (!isRecord(model) || typeof model.id !== 'string' || model.id === '') return [];
    return [
      {
        id: model.id,
        label: trimmedOrNull(model.label) ?? model.id,
        isDefault: model.isDefault === true,
        description: trimmedOrNull(model.description),
        effortLevels: textList(model.effortLevels),
        resolvedModel: trimmedOrNull(model.resolvedModel),
      },
    ];
  });
}

export interface ClaudeCodeStatus {
  installed: boolean;
  version: string | null;
  signedIn: boolean;
  authMethod: string | null;
  subscription: string | null;
  email: string | null;
  models: AgentModel[];
  refusal: (typeof CLAUDE_REFUSALS)[number] | null;
  chosen: unknown;
  installCommand: string | null;
  installShell: string | null;
  installGuideUrl: string | null;
  update: { current: string | null; latest: string | null; command: string | null } | null;
}

export function normalizeClaudeCodeStatus(value: unknown): ClaudeCodeStatus {
  const answer = parseAnswer(
    z.object({ installed: z.boolean() }).loose(),
    value,
    'claude_code_status_contract_invalid',
  );
  const installed = answer.installed;
  const update = installed && isRecord(answer.update)
    ? {
        current: trimmedOrNull(answer.update.current),
        latest: trimmedOrNull(answer.update.latest),
        command: trimmedOrNull(answer.update.command),
      }
    : null;
  return {
    installed,
    version: trimmedOrNull(answer.version),
    signedIn: installed && answer.signedIn === true,
    authMethod: trimmedOrNull(answer.authMethod),
    subscription: trimmedOrNull(answer.subscription),
    email: trimmedOrNull(answer.email),
    models: agentModelsOf(answer.models),
    refusal: oneOf(answer.refusal, CLAUDE_REFUSALS, null),
    chosen: answer.chosen ?? null,
    installCommand: trimmedOrNull(answer.installCommand),
    installShell: trimmedOrNull(answer.installShell),
    installGuideUrl: isSecureWebAddress(answer.installGuideUrl) ? answer.installGuideUrl : null,
    update,
  };
}

export function normalizeClaudeCodeModelDefaults(
  value: unknown,
): { id: string; appliedModel: string | null; defaultEffort: string | null }[] {
  const list = parseAnswer(
    z.array(z.object({ id: nonEmptyText }).loose()),
    value,
    'claude_code_model_defaults_contract_invalid',
  );
  return list.map((model) => ({
    id: model.id,
    appliedModel: trimmedOrNull(model.appliedModel),
    defaultEffort: trimmedOrNull(model.defaultEffort),
  }));
}

// ---- Director account ----

export interface DirectorAccount {
  connected: boolean;
  homePath: string | null;
  selectedModelId: string | null;
  accountEmail: string | null;
  accountPlan: string | null;
}

export function normalizeDirectorAccount(value: unknown): DirectorAccount {
  const answer = parseAnswer(
    z.object({ connected: z.boolean(), homePath: z.union([text, z.null()]).optional() }).loose(),
    value,
    'director_account_contract_invalid',
  );
  return {
    connected: answer.connected,
    homePath: answer.homePath ?? null,
    selectedModelId: trimmedOrNull(answer.selectedModelId),
    accountEmail: trimmedOrNull(answer.accountEmail),
    accountPlan: trimmedOrNull(answer.accountPlan),
  };
}

export function normalizeDirectorAccountModels(value: unknown): {
  id: string;
  label: string;
  isDefault: boolean;
  defaultEffort: string | null;
  effortLevels: string[];
}[] {
  const list = parseAnswer(
    z.array(z.object({ id: nonEmptyText }).loose()),
    value,
    'director_account_models_contract_invalid',
  );
  return list.map((model) => ({
    id: model.id,
    label: trimmedOrNull(model.label) ?? model.id,
    isDefault: model.isDefault === true,
    defaultEffort: trimmedOrNull(model.defaultEffort),
    effortLevels: textList(model.effortLevels),
  }));
}

// ---- Connectors ----

const CONNECTOR_NOTES = ['no_credit', 'key_limit_reached', 'key_refused'] as const;

export interface ConnectorKeyStatus {
  connected: boolean;
  last4: string | null;
  note: (typeof CONNECTOR_NOTES)[number] | null;
  account: unknown;
}

export function normalizeConnectorKeyStatus(value: unknown): ConnectorKeyStatus {
  const answer = parseAnswer(
    z.object({ connected: z.boolean() }).loose(),
    value,
    'connector_key_status_contract_invalid',
  );
  if (!answer.connected) return { connected: false, last4: null, note: null, account: null };
  const last4 = typeof answer.last4 === 'string' && answer.last4.length <= 4 ? answer.last4 : null;
  return {
    connected: true,
    last4,
    note: oneOf(answer.note, CONNECTOR_NOTES, null),
    account: answer.account ?? null,
  };
}

export function normalizeConnectorModels(value: unknown): { id: string; label: string; inputModalities?: string[] }[] {
  const list = parseAnswer(
    z.array(z.object({ id: nonEmptyText, label: text, inputModalities: z.array(text).optional() })),
    value,
    'connector_models_contract_invalid',
  );
  return list.map((model) =>
    model.inputModalities ? model : { id: model.id, label: model.label },
  );
}

const SNIPPET_KEYS = [
  'mcpServersJson',
  'opencodeJson',
  'gooseYaml',
  'codexToml',
  'vscodeJson',
  'cursorDeeplink',
  'lmStudioDeeplink',
] as const;

const externalStageSchema = z
  .object({
    enabled: z.boolean(),
    serverName: text,
    descriptorPath: text,
    claudeCodeCommand: text,
    codexCommand: text,
    snippets: z.object(Object.fromEntries(SNIPPET_KEYS.map((key) => [key, text])) as Record<
      (typeof SNIPPET_KEYS)[number],
      typeof text
    >),
    probe: z.union([z.null(), z.object({ ok: z.boolean(), detail: z.unknown().optional() }).loose()]).optional(),
  })
  .loose();

export type ExternalStageAccess = z.output<typeof externalStageSchema>;

export function normalizeExternalStageAccess(value: unknown): ExternalStageAccess {
  return parseAnswer(externalStageSchema, value, 'external_stage_access_contract_invalid');
}

export function normalizeAgentKit(value: unknown, removing: boolean): { label: string; skills: number; hooks: number } {
  const answer = parseAnswer(
    z.object({ label: text, skills: z.number(), hooks: z.number() }).loose(),
    value,
    removing ? 'agent_kit_remove_contract_invalid' : 'agent_kit_install_contract_invalid',
  );
  return { label: answer.label, skills: answer.skills, hooks: answer.hooks };
}

// ---- itch.io ----

export interface ItchioGame {
  id: number;
  url: string;
  title: string;
  classification: string;
  published: boolean;
}

export function normalizeItchioGames(value: unknown): ItchioGame[] {
  if (!Array.isArray(value)) throw new ContractError('itchio_games_contract_invalid', 'not a list');
  return value.flatMap((game) => {
    if (!isRecord(game) || typeof game.id !== 'number' || !Number.isFinite(game.id) || !isSecureWebAddress(game.url)) {
      return [];
    }
    return [
      {
        id: game.id,
        url: game.url,
        title: trimmedOrNull(game.title) ?? game.url,
        classification: trimmedOrNull(game.classification) ?? 'game',
        published: game.published === true,
      },
    ];
  });
}

export interface ItchioPage {
  url: string;
  target: string;
  title: string;
}

export function normalizeItchioGame(value: unknown): { version: string; page: ItchioPage | null } {
  const answer = parseAnswer(
    z
      .object({
        version: text,
        page: z.union([z.null(), z.object({ url: text, target: text, title: z.unknown().optional() }).loose()]).optional(),
      })
      .loose(),
    value,
    'itchio_game_contract_invalid',
  );
  const page = answer.page
    ? { url: answer.page.url, target: answer.page.target, title: trimmedOrNull(answer.page.title) ?? answer.page.target }
    : null;
  return { version: answer.version, page };
}

export function normalizeItchioTransfer(value: unknown, code: string): { bytes: number; seconds: number; version: string } {
  const answer = parseAnswer(z.object({ bytes: z.number(), seconds: z.number(), version: text }).loose(), value, code);
  return { bytes: answer.bytes, seconds: answer.seconds, version: answer.version };
}

// ---- Updates ----

export interface UpdateRequirement {
  runningVersion: string;
  minimumSupported: string;
  required: boolean;
  overridden: boolean;
}

export function normalizeUpdateRequirement(value: unknown): UpdateRequirement {
  const answer = parseAnswer(
    z.object({ runningVersion: text, minimumSupported: text, required: z.boolean(), overridden: z.boolean() }),
    value,
    'update_requirement_answer_invalid',
  );
  return answer;
}

export interface RequiredUpdateFetch {
  state: 'fetching' | 'ready' | 'held' | 'unavailable';
  totalBytes: number | null;
  fetchedBytes: number | null;
  reason: string | null;
}

export function normalizeRequiredUpdateFetch(value: unknown): RequiredUpdateFetch {
  const answer = parseAnswer(
    z
      .object({ state: z.enum(['fetching', 'ready', 'held', 'unavailable']), totalBytes: z.unknown().optional(), fetchedBytes: z.unknown().optional() })
      .loose()
      .refine(
        (fetch) =>
          fetch.state === 'unavailable' ||
          (typeof fetch.totalBytes === 'number' &&
            Number.isFinite(fetch.totalBytes) &&
            typeof fetch.fetchedBytes === 'number' &&
            Number.isFinite(fetch.fetchedBytes)),
        'byte counts missing',
      ),
    value,
    'required_update_fetch_answer_invalid',
  );
  return {
    state: answer.state,
    totalBytes: numberOr(answer.totalBytes, null),
    fetchedBytes: numberOr(answer.fetchedBytes, null),
    reason: textOrNull(answer.reason),
  };
}
