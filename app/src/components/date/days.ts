// Days as "YYYY-MM-DD" texts in local time, and reading days and times as people type them.

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

export function isoDay(year: number, month: number, day: number): string {
  return `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
}

export function daysInMonth(year: number, month: number): number {
  return new Date(year, month, 0).getDate();
}

export function isValidDay(year: number, month: number, day: number): boolean {
  return (
    Number.isInteger(year) && year >= 1000 && year <= 9999 &&
    Number.isInteger(month) && month >= 1 && month <= 12 &&
    Number.isInteger(day) && day >= 1 && day <= daysInMonth(year, month)
  );
}

/** Splits a valid "YYYY-MM-DD" text; null for anything else. */
export function splitDay(text: string): { year: number; month: number; day: number } | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  return isValidDay(year, month, day) ? { year, month, day } : null;
}

/** Today in local time as "YYYY-MM-DD". */
export function todayIso(now: Date = new Date()): string {
  return isoDay(now.getFullYear(), now.getMonth() + 1, now.getDate());
}

/** A day in the locale's medium form (short month, day and year); any other text as it came. */
export function formatDay(text: string, locale?: string): string {
  const day = splitDay(text);
  if (!day) return text;
  const date = new Date(day.year, day.month - 1, day.day);
  date.setFullYear(day.year);
  return new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric', year: 'numeric' }).format(date);
}

/** Moves a day by whole days (negative moves back). */
export function addDays(text: string, days: number): string {
  const day = splitDay(text)!;
  const date = new Date(day.year, day.month - 1, day.day + days);
  return isoDay(date.getFullYear(), date.getMonth() + 1, date.getDate());
}

/** Moves a day by whole months, clamping the day to the target month's length. */
export function addMonths(text: string, months: number): string {
  const day = splitDay(text)!;
  const index = day.year * 12 + (day.month - 1) + months;
  const year = Math.floor(index / 12);
  const month = (index % 12) + 1;
  return isoDay(year, month, Math.min(day.day, daysInMonth(year, month)));
}

export function clampDay(day: string, min?: string | null, max?: string | null): string {
  if (min && day < min) return min;
  if (max && day > max) return max;
  return day;
}

type Part = 'year' | 'month' | 'day';

/** The order in which a locale writes year, month and day. */
export function localeDayOrder(locale?: string): Part[] {
  try {
    const parts = new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'numeric', day: 'numeric' }).formatToParts(
      new Date(2033, 10, 22),
    );
    const order = parts.map((p) => p.type).filter((t): t is Part => t === 'year' || t === 'month' || t === 'day');
    if (order.length === 3) return order;
  } catch {
    // an unknown locale reads like US English below
  }
  return ['month', 'day', 'year'];
}

function monthNames(locale?: string): string[][] {
  const lists: string[][] = [];
  for (const loc of [locale, 'en-US']) {
    for (const style of ['long', 'short'] as const) {
      try {
        const format = new Intl.DateTimeFormat(loc, { month: style });
        lists.push(
          Array.from({ length: 12 }, (_, m) => format.format(new Date(2001, m, 1)).toLowerCase().replace(/\./g, '')),
        );
      } catch {
        // skip a locale the runtime does not know
      }
    }
  }
  return lists;
}

/** The month (1-12) a typed word names, or null. */
export function monthOfWord(word: string, locale?: string): number | null {
  if (word.length < 3) return null;
  for (const names of monthNames(locale)) {
    for (let m = 0; m < 12; m += 1) {
      const name = names[m]!;
      if (name.startsWith(word) || (name.length >= 3 && word.startsWith(name))) return m + 1;
    }
  }
  return null;
}

function yearOf(digits: string): number | null {
  if (digits.length === 2) return 2000 + Number(digits);
  if (digits.length === 4) return Number(digits);
  return null;
}

function dayOrNull(year: number | null, month: number | null, day: number | null): string | null {
  if (year === null || month === null || day === null) return null;
  return isValidDay(year, month, day) ? isoDay(year, month, day) : null;
}

/** A typed day ("2026-11-22", "22nd Nov", "nov 22 27", "11/22") or null. */
export function parseTypedDay(text: string, defaultYear: number, locale?: string): string | null {
  const trimmed = text.trim();
  const iso = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(trimmed);
  if (iso) return dayOrNull(Number(iso[1]), Number(iso[2]), Number(iso[3]));

  const raw = trimmed.toLowerCase().split(/[^\p{L}\p{N}]+/u).filter(Boolean);
  const words: string[] = [];
  const numbers: string[] = [];
  for (const part of raw) {
    const ordinal = /^(\d+)(?:st|nd|rd|th)$/.exec(part);
    const piece = ordinal ? ordinal[1]! : part;
    if (/^\d+$/.test(piece)) numbers.push(piece);
    else if (/^\p{L}+$/u.test(piece)) words.push(piece);
    else return null;
  }

  if (words.length === 1) {
    const month = monthOfWord(words[0]!, locale);
    if (month === null) return null;
    if (numbers.length === 1 && numbers[0]!.length <= 2) return dayOrNull(defaultYear, month, Number(numbers[0]));
    if (numbers.length === 2) {
      const [first, second] = numbers as [string, string];
      if (first.length === 4) return second.length <= 2 ? dayOrNull(Number(first), month, Number(second)) : null;
      if (first.length <= 2) return dayOrNull(yearOf(second), month, Number(first));
    }
    return null;
  }
  if (words.length > 0) return null;

  if (numbers.length === 3) {
    if (numbers[0]!.length === 4) {
      return dayOrNull(Number(numbers[0]), Number(numbers[1]), Number(numbers[2]));
    }
    const order = localeDayOrder(locale);
    const value: Record<Part, string> = { year: '', month: '', day: '' };
    order.forEach((part, index) => (value[part] = numbers[index]!));
    if (value.month.length > 2 || value.day.length > 2) return null;
    return dayOrNull(yearOf(value.year), Number(value.month), Number(value.day));
  }
  if (numbers.length === 2) {
    const order = localeDayOrder(locale).filter((part) => part !== 'year');
    const value: Record<Part, string> = { year: '', month: '', day: '' };
    order.forEach((part, index) => (value[part] = numbers[index]!));
    if (value.month.length > 2 || value.day.length > 2) return null;
    return dayOrNull(defaultYear, Number(value.month), Number(value.day));
  }
  return null;
}

/** A typed time ("9:30", "930"-style is not accepted, "7.05", "12p", "9h15 a.m.") as "HH:MM", or null. */
export function parseTypedTime(text: string): string | null {
  const match = /^\s*(\d{1,2})(?:[:.h](\d{2}))?\s*(?:([ap])\.?\s*(?:m\.?)?)?\s*$/i.exec(text);
  if (!match) return null;
  let hour = Number(match[1]);
  const minute = match[2] ? Number(match[2]) : 0;
  if (minute > 59) return null;
  const marker = match[3]?.toLowerCase();
  if (marker) {
    if (hour < 1 || hour > 12) return null;
    if (marker === 'a') hour = hour === 12 ? 0 : hour;
    else hour = hour === 12 ? 12 : hour + 12;
  } else if (hour > 23) {
    return null;
  }
  return `${pad(hour)}:${pad(minute)}`;
}

/** The first day of the week in a locale: 0 for Sunday (also when unknown), 1 for Monday… */
export function firstDayOfWeek(locale?: string): number {
  try {
    const loc = new Intl.Locale(locale ?? new Intl.DateTimeFormat().resolvedOptions().locale) as Intl.Locale & {
      getWeekInfo?: () => { firstDay: number };
      weekInfo?: { firstDay: number };
    };
    const info = loc.getWeekInfo?.() ?? loc.weekInfo;
    if (info && info.firstDay >= 1 && info.firstDay <= 7) return info.firstDay % 7;
  } catch {
    // unknown: Sunday
  }
  return 0;
}
