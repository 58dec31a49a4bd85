// Building blocks for checking native answers: a failed check throws a ContractError whose
// code names the answer, with a short note of where the shape broke.

import { z } from 'zod';
import { ContractError } from '../errors';

function describeIssues(error: z.ZodError): string {
  const issue = error.issues[0];
  if (!issue) return 'invalid';
  const where = issue.path.length > 0 ? issue.path.map(String).join('.') : 'answer';
  return `${where}: ${issue.message}`;
}

/** The parsed answer, or a ContractError with `code`. */
export function parseAnswer<S extends z.ZodType>(schema: S, value: unknown, code: string): z.output<S> {
  const result = schema.safeParse(value);
  if (!result.success) throw new ContractError(code, describeIssues(result.error));
  return result.data;
}

/** The parsed value, or null when it does not fit (for optional parts that may be dropped). */
export function parseOrNull<S extends z.ZodType>(schema: S, value: unknown): z.output<S> | null {
  const result = schema.safeParse(value);
  return result.success ? result.data : null;
}

// ---- Shapes used by many answers ----

export const text = z.string();
export const nonEmptyText = z.string().min(1);
export const nonBlankText = z.string().refine((value) => value.trim() !== '', 'blank');
export const safeInteger = z.number().refine((value) => Number.isSafeInteger(value), 'not a safe integer');
export const nonNegativeSafeInteger = safeInteger.refine((value) => value >= 0, 'negative');
export const positiveSafeInteger = safeInteger.refine((value) => value > 0, 'not positive');
export const finiteNumber = z.number().refine((value) => Number.isFinite(value), 'not finite');
export const pidNumber = safeInteger.refine((value) => value > 1, 'not a process id');

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A trimmed non-empty text, else null. */
export function trimmedOrNull(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  return trimmed === '' ? null : trimmed;
}

/** The text itself, else null. */
export function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

/** A finite number, else the fallback. */
export function numberOr<T>(value: unknown, fallback: T): number | T {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** The boolean itself, else the fallback. */
export function booleanOr(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

/** The texts of a list (other items dropped); not a list gives an empty list. */
export function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
}

/** The value when it is one of `allowed`, else the fallback. */
export function oneOf<const T extends string, F>(value: unknown, allowed: readonly T[], fallback: F): T | F {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

/** Milliseconds of a date text, or null when it does not parse. */
export function dateMs(value: unknown): number | null {
  if (typeof value !== 'string' || value.trim() === '') return null;
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? ms : null;
}

const SHA256_PATTERN = /^[0-9a-f]{64}$/;
export const sha256Text = z.string().regex(SHA256_PATTERN, 'not a lowercase SHA-256');

/** A `res://` path whose segments are non-empty and not "." or "..", without "\\" or NUL. */
export function isResourcePath(value: unknown): value is string {
  if (typeof value !== 'string' || !value.startsWith('res://')) return false;
  const rest = value.slice('res://'.length);
  if (rest === '' || rest.startsWith('/') || rest.endsWith('/')) return false;
  if (rest.includes('\\') || rest.includes('\0')) return false;
  return rest.split('/').every((segment) => segment !== '' && segment !== '.' && segment !== '..');
}

export const resourcePath = z.string().refine(isResourcePath, 'not a res:// path');

/** A data URL of one of the given media types with base64 content. */
export function isBase64DataUrl(value: unknown, mediaTypes: readonly string[]): value is string {
  if (typeof value !== 'string') return false;
  const match = /^data:([a-z0-9.+/-]+);base64,([A-Za-z0-9+/]*={0,2})$/.exec(value);
  return match !== null && mediaTypes.includes(match[1]!);
}

export function isSecureWebAddress(value: unknown): value is string {
  return typeof value === 'string' && /^https:\/\/\S/.test(value);
}
