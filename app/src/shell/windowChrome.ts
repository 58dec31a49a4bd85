// Which window chrome the page draws: none (browser, editor dock, Linux, unknown), the macOS
// floating buttons, or its own Windows caption buttons.
import { sayFailure } from '../failures/say';
import { TEXT } from '../text';
import { performDesktopWindowAction, type DesktopWindowAction } from '../native/shim';

export type WindowChromeKind = 'none' | 'macos' | 'windows';

/** The three platform texts: user-agent data platform, navigator.platform, user agent. */
export function platformTexts(): [string, string, string] {
  if (typeof navigator === 'undefined') return ['', '', ''];
  const data = (navigator as Navigator & { userAgentData?: { platform?: unknown } }).userAgentData;
  const fromData = typeof data?.platform === 'string' ? data.platform : '';
  return [fromData, navigator.platform ?? '', navigator.userAgent ?? ''];
}

/** True when the first text that names "win" or "mac" names only "mac". */
export function hostFloatsWindowButtons(texts: readonly string[] = platformTexts()): boolean {
  for (const text of texts) {
    const lower = text.toLowerCase();
    if (lower.includes('win')) return false;
    if (lower.includes('mac')) return true;
  }
  return false;
}

/** True when any platform text names "win". */
export function hostUsesCustomWindowControls(texts: readonly string[] = platformTexts()): boolean {
  return texts.some((text) => text.toLowerCase().includes('win'));
}

export interface ChromeFacts {
  nativeAvailable: boolean;
  browserHost: boolean;
  editorDock: boolean;
}

/** The chrome kind for a title bar shown now. */
export function windowChromeKind(facts: ChromeFacts, texts: readonly string[] = platformTexts()): WindowChromeKind {
  if (facts.editorDock || facts.browserHost || !facts.nativeAvailable) return 'none';
  if (hostFloatsWindowButtons(texts)) return 'macos';
  if (hostUsesCustomWindowControls(texts)) return 'windows';
  return 'none';
}

/** Runs a window action for a menu or palette entry; a refusal shows the window-button notice. */
export async function runWindowCommand(action: DesktopWindowAction): Promise<void> {
  try {
    await performDesktopWindowAction(action);
  } catch (error) {
    sayFailure(error, TEXT.failure.action.windowButton);
  }
}
