// Wording helpers that every text of the table builds on, so counts and numbers read the
// same everywhere.

const GROUPING = new Intl.NumberFormat('en-US', { maximumFractionDigits: 20 });

/** A number with English digit grouping: 12345 → "12,345". Non-finite values read as given. */
export function groupDigits(value: number): string {
  if (!Number.isFinite(value)) return String(value);
  return GROUPING.format(value);
}

/** The singular only for exactly 1, the plural for every other count (0 included). */
export function plural(count: number, one: string, other: string): string {
  return count === 1 ? one : other;
}

/** A grouped count followed by its word: 1 → "1 line", 17 → "17 lines". */
export function countOf(count: number, one: string, other: string): string {
  return `${groupDigits(count)} ${plural(count, one, other)}`;
}
