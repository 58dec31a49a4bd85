// The one way a Markdown link leaves the page: the desktop program's open-link command, and
// only for addresses that may be opened at all.
import { sayFailure } from '../../failures/say';
import { invoke } from '../../native/shim';
import { TEXT } from '../../text';
import { desktopMarkdownOpensLink, safeDesktopMarkdownUrl } from './addresses';

/** Asks the desktop program to open an https address in the browser; refuses anything else. */
export async function openLinkInBrowser(address: string): Promise<boolean> {
  const safe = safeDesktopMarkdownUrl(address);
  if (!desktopMarkdownOpensLink(safe)) return false;
  try {
    await invoke('open_external_link', { url: safe });
    return true;
  } catch (error) {
    sayFailure(error, TEXT.failure.action.openPage);
    return false;
  }
}
