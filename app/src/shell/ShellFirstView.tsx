// The shell's first view, painted by the start-up script before the rest of the interface has
// loaded: the same placeholder the shell shows until the first snapshot, with the root
// attributes the shell sets, so the full shell takes over without a visible change.
import { useEffect, useLayoutEffect } from 'react';
import { Toast } from '../failures/toast';
import { isLocalSyncNativeAvailable, pageIsInTheEditor, pageMayBeABrowserSession } from '../native/page';
import { installHostPaletteOnce } from '../theme/hostPalette';
import { DesktopLocalColdStartSkeleton } from './DesktopLocalColdStartSkeleton';
import { APP_TOKENS_ATTRIBUTE, NATIVE_TITLEBAR_ATTRIBUTE, WINDOWS_TITLEBAR_ATTRIBUTE } from './rootAttributes';
import { markStartup } from './startupMark';
import { windowChromeKind } from './windowChrome';

/** True when the page would open on the desktop shell's placeholder without waiting on anything. */
export function shellFirstViewApplies(): boolean {
  return isLocalSyncNativeAvailable() && !pageMayBeABrowserSession();
}

export function ShellFirstView() {
  const host = pageIsInTheEditor() ? 'editor-dock' : 'app-window';

  useLayoutEffect(() => {
    const root = document.documentElement;
    root.setAttribute('data-quillory-shell', 'marketing');
    root.setAttribute('data-quillory-auth', 'off');
    root.setAttribute(APP_TOKENS_ATTRIBUTE, '');
    const chrome = windowChromeKind({ nativeAvailable: true, browserHost: false, editorDock: host === 'editor-dock' });
    if (chrome === 'macos') root.setAttribute(NATIVE_TITLEBAR_ATTRIBUTE, '');
    if (chrome === 'windows') root.setAttribute(WINDOWS_TITLEBAR_ATTRIBUTE, '');
    // A failure said before the toast region's code has loaded waits for the region.
    Toast.holdUntilRegion();
    installHostPaletteOnce();
  }, [host]);

  useEffect(() => {
    const frame = requestAnimationFrame(() => markStartup('first_content'));
    return () => cancelAnimationFrame(frame);
  }, []);

  return <DesktopLocalColdStartSkeleton host={host} />;
}
