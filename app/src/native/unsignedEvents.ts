// Interface product events that need no account: sent without waiting, never failing the
// caller. Builds that are not official keep them in memory instead, for developers to read.

import { invoke } from './shim';

const UNSENT_ROWS_GLOBAL = '__quilloryUnsentRows';
const UNSENT_ROWS_KEPT = 500;

/** False in the shipped build; an unofficial build keeps rows in the page instead of sending. */
export const unofficialBuild: boolean = false;

/** Appends one row to the page's in-memory list, keeping only the newest 500. */
export function keepUnsentRow(eventName: string, metadata: Record<string, unknown>): void {
  try {
    const page = globalThis as unknown as Record<string, unknown>;
    let rows = page[UNSENT_ROWS_GLOBAL];
    if (!Array.isArray(rows)) {
      rows = [];
      page[UNSENT_ROWS_GLOBAL] = rows;
    }
    const list = rows as string[];
    list.push(`unsent_row:${eventName} ${JSON.stringify(metadata)}`);
    if (list.length > UNSENT_ROWS_KEPT) list.splice(0, list.length - UNSENT_ROWS_KEPT);
  } catch {
    // metadata that cannot be written is simply not kept
  }
}

/** Reports one product event; never throws and never rejects. */
export function reportUnsignedDesktopEvent(eventName: string, metadata: Record<string, unknown> = {}): void {
  if (unofficialBuild) {
    keepUnsentRow(eventName, metadata);
    return;
  }
  try {
    invoke('report_unsigned_desktop_event', { eventName, metadata }).catch(() => undefined);
  } catch {
    // reporting never fails its caller
  }
}
