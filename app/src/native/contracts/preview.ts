// The preview start record (`start_game`, `start_received_play`) and the other preview answers.
// A game only counts as started when the native side proves which process runs it and that
// its window is in front; any gap in that proof fails the start.

import { z } from 'zod';
import { ContractError } from '../errors';
import {
  finiteNumber,
  isResourcePath,
  nonEmptyText,
  parseAnswer,
  pidNumber,
  positiveSafeInteger,
  nonNegativeSafeInteger,
  sha256Text,
} from './check';

export const PREVIEW_ENGINE_VERSION = '4.7.2.stable.official.ed1daf0bf';
export const PREVIEW_ACTIVATION_AUTHORITIES = [
  'ns_running_application_exact_pid',
  'win32_foreground_window_exact_pid',
  'x11_net_active_window_exact_pid',
] as const;

const PREVIEW_START_CODE = 'preview_start_contract_invalid';
const SURFACE_PATTERN = /^local_native_[a-z0-9]+(?:_[a-z0-9]+)*$/;

const surface = z
  .string()
  .max(160)
  .regex(SURFACE_PATTERN, 'not a preview surface');

const point = z.tuple([finiteNumber, finiteNumber, finiteNumber]);

function windowProof(pid: number) {
  return z.object({
    authority: nonEmptyText,
    ownerPid: z.literal(pid),
    activatedPid: z.literal(pid),
    activationAuthority: z.enum(PREVIEW_ACTIVATION_AUTHORITIES),
    activationAttempts: positiveSafeInteger,
  });
}

const sceneProbe = z.union([
  z.null(),
  z.object({
    schemaVersion: z.enum(['quillory.nativeSceneProbe.v1', 'quillory.nativeSceneProbe.v2']),
    nonce: nonEmptyText,
    scenePath: z.string().startsWith('res://'),
    sceneSha256: sha256Text,
    loaded: z.literal(true),
    instantiated: z.literal(true),
  }),
]);

const webPackRecord = z.object({
  mode: z.literal('web_pack'),
  status: z.literal('running'),
  pid: z.null(),
  godotVersion: z.literal(PREVIEW_ENGINE_VERSION),
  surface,
  ownedPids: z.array(z.unknown()).length(0),
  webPack: z.object({
    runId: positiveSafeInteger,
    bytes: positiveSafeInteger,
    chunks: positiveSafeInteger,
    scene: z.union([z.null(), z.string().refine(isResourcePath, 'not a res:// path')]),
    gameKey: z.string().regex(/^[0-9a-f]{8,64}$/, 'not a game key'),
  }),
});

const processBase = z.object({
  mode: z.enum(['stage_readback', 'native_launch']),
  status: z.literal('running'),
  pid: pidNumber,
  godotVersion: z.literal(PREVIEW_ENGINE_VERSION),
  surface,
  ownedPids: z.array(pidNumber).min(1),
  readiness: z.record(z.string(), z.unknown()),
});

function processReadiness(mode: 'stage_readback' | 'native_launch', pid: number) {
  if (mode === 'stage_readback') {
    return z.object({
      stageReadback: z
        .object({
          schemaVersion: z.literal('stage.localNativePreviewReadback.v1'),
          populationTargetCount: nonNegativeSafeInteger,
          interactive: z.literal(true),
          inputSource: z.enum(['startup_probe', 'keyboard']),
          playerBefore: point,
          playerAfter: point,
        })
        .refine(
          (readback) => readback.playerBefore.some((value, index) => value !== readback.playerAfter[index]),
          'the player did not move',
        ),
      window: windowProof(pid),
    });
  }
  return z.union([
    z.object({ kind: z.literal('plain_run_visible_window'), window: windowProof(pid) }),
    z.object({ kind: z.literal('native_scene_loaded_visible_window'), window: windowProof(pid), sceneProbe }),
  ]);
}

export type PreviewStartRecord =
  | (z.output<typeof webPackRecord> & Record<string, unknown>)
  | (z.output<typeof processBase> & Record<string, unknown>);

/** Checks a preview start record; the whole answer is kept when it passes. */
export function normalizePreviewStart(value: unknown): PreviewStartRecord {
  const mode = (value as { mode?: unknown } | null)?.mode;
  if (mode === 'web_pack') {
    parseAnswer(webPackRecord, value, PREVIEW_START_CODE);
    return value as PreviewStartRecord;
  }
  const base = parseAnswer(processBase, value, PREVIEW_START_CODE);
  if (!base.ownedPids.includes(base.pid)) {
    throw new ContractError(PREVIEW_START_CODE, 'ownedPids: does not hold pid');
  }
  parseAnswer(processReadiness(base.mode, base.pid), base.readiness, PREVIEW_START_CODE);
  return value as PreviewStartRecord;
}

const stopSchema = z.object({
  stopped: z.literal(true),
  reapedPids: z.array(pidNumber),
  ownedPids: z.array(z.unknown()).length(0),
});

export interface PreviewStop {
  stopped: true;
  reapedPids: number[];
  ownedPids: [];
}

export function normalizePreviewStop(value: unknown): PreviewStop {
  const stop = parseAnswer(stopSchema, value, 'preview_stop_contract_invalid');
  return { stopped: true, reapedPids: stop.reapedPids, ownedPids: [] };
}

const embeddingSchema = z.object({
  schemaVersion: z.literal('quillory.previewEmbedding.v1'),
  mode: z.enum(['embedded', 'separate']),
});

export function normalizePreviewEmbedding(value: unknown): z.output<typeof embeddingSchema> & Record<string, unknown> {
  parseAnswer(embeddingSchema, value, 'preview_embedding_contract_invalid');
  return value as z.output<typeof embeddingSchema> & Record<string, unknown>;
}
