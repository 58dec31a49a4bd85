// The interface's one English text table. Each feature area owns one section, kept in its
// own file under sections/ and listed here in table order.
import { common } from './sections/common';
import { dateField } from './sections/dateField';
import { desktopLocal } from './sections/desktopLocal';
import { failure } from './sections/failure';
import { support } from './sections/support';

export const TEXT = {
  common,
  dateField,
  desktopLocal,
  support,
  failure,
} as const;

export type TextTable = typeof TEXT;
export type { FailureActionKey } from './sections/failure';
export { countOf, groupDigits, plural } from './format';
