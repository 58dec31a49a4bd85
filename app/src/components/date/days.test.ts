import { describe, expect, it } from 'vitest';
import { addMonths, formatDay, parseTypedDay, parseTypedTime } from './days';

describe('parseTypedDay (default year 2026)', () => {
  it.each([
    ['2026-11-22', 'en-US', '2026-11-22'],
    ['2026-2-3', 'en-US', '2026-02-03'],
    ['2026-02-30', 'en-US', null],
    ['22nd nov', 'en-US', '2026-11-22'],
    ['nov 22 27', 'en-US', '2027-11-22'],
    ['November 3, 2030', 'en-US', '2030-11-03'],
    ['2031 mar 4', 'en-US', '2031-03-04'],
    ['3 sept', 'en-GB', '2026-09-03'],
    ['no 3', 'en-US', null],
    ['nov 3 123', 'en-US', null],
    ['2/30', 'en-US', null],
    ['2/3', 'en-US', '2026-02-03'],
    ['2/3', 'en-GB', '2026-03-02'],
    ['12/25/27', 'en-US', '2027-12-25'],
    ['25.12.2027', 'de-DE', '2027-12-25'],
    ['2027/12/25', 'en-US', '2027-12-25'],
    ['3x nov', 'en-US', null],
    ['tomorrow', 'en-US', null],
    ['', 'en-US', null],
  ])('%j in %s → %s', (text, locale, day) => {
    expect(parseTypedDay(text, 2026, locale)).toBe(day);
  });
});

describe('parseTypedTime', () => {
  it.each([
    ['9:30', '09:30'],
    ['7.05', '07:05'],
    ['9h15', '09:15'],
    ['12p', '12:00'],
    ['12a', '00:00'],
    ['1:15 p.m.', '13:15'],
    ['23', '23:00'],
    ['24', null],
    ['13p', null],
    ['7.5', null],
    ['9:60', null],
  ])('%j → %s', (text, time) => {
    expect(parseTypedTime(text)).toBe(time);
  });
});

describe('day helpers', () => {
  it('formats in the medium form and clamps month moves', () => {
    expect(formatDay('2026-11-22', 'en-US')).toBe('Nov 22, 2026');
    expect(formatDay('not a day')).toBe('not a day');
    expect(addMonths('2026-01-31', 1)).toBe('2026-02-28');
    expect(addMonths('2026-03-15', -12)).toBe('2025-03-15');
  });
});
