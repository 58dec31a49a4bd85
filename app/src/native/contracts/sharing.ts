// Checks of the answers about sharing a game for playtests, received games, playtest
// sessions and release export.

import { z } from 'zod';
import { nonEmptyText, parseAnswer, text } from './check';

type Loose<T> = T & Record<string, unknown>;

export function normalizePrepareShare(value: unknown): Loose<{
  byteSize: number;
  unchanged: { linkId?: unknown; build?: unknown; playUrl?: unknown } | null;
}> {
  const answer = parseAnswer(
    z
      .object({
        byteSize: z.number().refine(Number.isFinite, 'not finite'),
        links: z.array(z.unknown()).optional(),
        unchanged: z
          .union([z.null(), z.object({ linkId: z.unknown().optional(), build: z.unknown().optional(), playUrl: z.unknown().optional() }).loose()])
          .optional(),
      })
      .loose(),
    value,
    'prepare_share_contract_invalid',
  );
  return { ...answer, links: answer.links ?? [], unchanged: answer.unchanged ?? null };
}

export function normalizeSentGame(value: unknown): Loose<{ id: string; playUrl: string; testerCap: number | null }> {
  const answer = parseAnswer(
    z.object({ id: nonEmptyText, playUrl: nonEmptyText }).loose(),
    value,
    'send_this_game_contract_invalid',
  );
  const cap = answer.testerCap;
  return {
    ...answer,
    nativesNotLoaded: answer.nativesNotLoaded ?? null,
    usesNetworking: answer.usesNetworking === true,
    testerCap: typeof cap === 'number' && Number.isFinite(cap) && cap > 0 ? cap : null,
    build: answer.build ?? null,
  };
}

export function normalizeSharedLink(value: unknown): { linkId: string; playUrl: string; changed: boolean } | null {
  const answer = parseAnswer(
    z.union([z.null(), z.object({ linkId: text, playUrl: text, changed: z.boolean() }).loose()]),
    value,
    'shared_link_contract_invalid',
  );
  return answer === null ? null : { linkId: answer.linkId, playUrl: answer.playUrl, changed: answer.changed };
}

const exportTarget = z
  .object({
    presets: z.array(z.unknown()),
    chosen: z.unknown().optional(),
    plan: z.object({ folder: z.unknown().optional(), reasons: z.array(z.unknown()) }).loose(),
  })
  .loose();

const exportOverviewSchema = z
  .object({
    targets: z.object({
      windows_x86_64: exportTarget,
      macos: exportTarget,
      linux_x86_64: exportTarget,
      web: exportTarget,
    }),
    rightsAcknowledged: z.unknown().optional(),
    held: z.unknown().optional(),
  })
  .loose();

export type ExportOverview = z.output<typeof exportOverviewSchema>;

export function normalizeExportOverview(value: unknown): ExportOverview {
  return parseAnswer(exportOverviewSchema, value, 'export_overview_contract_invalid');
}

export interface BuildPreset {
  name: string;
  features: string[];
  mode: string;
}

export function normalizeShareBuildPresets(value: unknown): Loose<{ presets: BuildPreset[]; chosen: string | null }> {
  const answer = parseAnswer(
    z.object({ presets: z.array(z.unknown()) }).loose(),
    value,
    'share_build_presets_contract_invalid',
  );
  const presets = answer.presets.flatMap((preset): BuildPreset[] => {
    if (typeof preset !== 'object' || preset === null) return [];
    const record = preset as Record<string, unknown>;
    if (typeof record.name !== 'string' || record.name === '') return [];
    return [
      {
        name: record.name,
        features: Array.isArray(record.features) ? record.features.filter((f): f is string => typeof f === 'string') : [],
        mode: typeof record.mode === 'string' && record.mode !== '' ? record.mode : 'all_resources',
      },
    ];
  });
  return {
    ...answer,
    presets,
    chosen: typeof answer.chosen === 'string' ? answer.chosen : null,
    otherPlatforms: answer.otherPlatforms === true,
    everyPreset: Array.isArray(answer.everyPreset) ? answer.everyPreset : [],
    scriptsReadFeatures: answer.scriptsReadFeatures === true,
  };
}

export function normalizeReceivedPlayDownload(value: unknown): Loose<{ byteSize: number }> {
  return parseAnswer(
    z.object({ byteSize: z.number().refine(Number.isFinite, 'not finite') }).loose(),
    value,
    'download_received_play_contract_invalid',
  );
}

/** A prepared director turn (`prepare_playtest_fix`, `prepare_playtest_survey_turn`). */
export function normalizePreparedTurn(
  value: unknown,
  code: string,
): Loose<{ chatId: string; message: string; attachments: unknown[] }> {
  const answer = parseAnswer(
    z.object({ chatId: nonEmptyText, message: text, attachments: z.array(z.unknown()).optional() }).loose(),
    value,
    code,
  );
  return { ...answer, attachments: answer.attachments ?? [] };
}

export function normalizeReproduction(value: unknown): Loose<{ chatId: string; untilAt: unknown }> {
  const answer = parseAnswer(
    z.object({ chatId: nonEmptyText }).loose(),
    value,
    'reproduce_playtest_contract_invalid',
  );
  return { ...answer, untilAt: answer.untilAt ?? null };
}

export function normalizeSurveyDraft(value: unknown): Loose<{ questions: unknown[] }> {
  const answer = parseAnswer(z.object({}).loose(), value, 'draft_playtest_survey_contract_invalid');
  return { ...answer, questions: Array.isArray(answer.questions) ? answer.questions : [] };
}

export function normalizeTesterCap(value: unknown): number {
  return parseAnswer(
    z.object({ testerCap: z.number().refine(Number.isFinite, 'not finite') }).loose(),
    value,
    'playtest_tester_cap_contract_invalid',
  ).testerCap;
}

export function normalizePlaytestEmail(value: unknown): boolean {
  return parseAnswer(z.object({ emailOn: z.boolean() }).loose(), value, 'playtest_email_contract_invalid').emailOn;
}
