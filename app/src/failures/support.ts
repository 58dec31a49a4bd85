// "Report on Discord": copy what support needs (version, platform, the failure lines), then
// open the support page.
import { invoke, readAppVersion } from '../native/shim';
import { TEXT } from '../text';
import { copyText } from './clipboard';
import { describeFailure } from './describe';
import { hostPlatform } from './host';
import { Toast, type ToastAction } from './toast';
import type { ToastInput } from './toastStack';

export const SUPPORT_COPIED_TOAST_MS = 5_000;

/** The platform as support reads it, from the browser's user agent. */
export function platformName(agent?: string): string {
  return TEXT.support.platform[hostPlatform(agent)];
}

/** "Quillory <version> on <platform>", then every non-blank line. */
export function supportReportText(version: string | null, platform: string, lines: readonly (string | null | undefined)[]): string {
  const body = lines.map((line) => (line ?? '').trim()).filter((line) => line !== '');
  return [TEXT.support.reportLine(version, platform), ...body].join('\n');
}

export interface ReportOnDiscordOptions {
  /** Reads the application version; the framework's own by default. */
  readVersion?: () => Promise<string | null>;
}

/** Copies the report, then opens the support page; never throws. */
export async function reportOnDiscord(
  openSupport: () => Promise<unknown> | unknown,
  lines: readonly (string | null | undefined)[],
  options: ReportOnDiscordOptions = {},
): Promise<void> {
  let version: string | null = null;
  try {
    version = await (options.readVersion ?? readAppVersion)();
  } catch {
    version = null;
  }
  const copied = await copyText(supportReportText(version, platformName(), lines));
  try {
    await openSupport();
  } catch (error) {
    const description = describeFailure(error, TEXT.failure.action.openDiscord);
    Toast.error(description.title, {
      detail: description.detail ?? undefined,
      reference: description.reference ?? undefined,
      durationMs: 0,
    });
  }
  if (copied) Toast.info(TEXT.support.copiedForDiscord, { durationMs: SUPPORT_COPIED_TOAST_MS });
}

/** Opens the support page (the account service's "support" page). */
export function openSupport(): Promise<unknown> {
  return invoke('open_account_page', { page: 'support' });
}

/** The "Report on Discord" action the shell gives error toasts that have none of their own. */
export function discordReportAction(input: ToastInput): ToastAction {
  return {
    label: TEXT.failure.report,
    run: () => {
      void reportOnDiscord(openSupport, [input.message, input.detail, input.reference]);
    },
  };
}
