// The application shell of the desktop interface: title bar, navigation rail and the screen
// chosen from state, with the placeholder until the first snapshot arrives.
import { useEffect, useLayoutEffect, useState } from 'react';
import { installHostPaletteOnce } from '../theme/hostPalette';
import { isLocalSyncNativeAvailable, pageIsInTheEditor, useBrowserHost } from '../native/page';
import { localSessionId } from '../native/sessionIds';
import type { AppSnapshot } from '../native/contracts/snapshot';
import { DesktopLocalColdStartSkeleton, HOME_RETURNING_KEY } from './DesktopLocalColdStartSkeleton';
import { DesktopLocalNavRail } from './DesktopLocalNavRail';
import { DesktopLocalTitlebar } from './DesktopLocalTitlebar';
import { DesktopRenderBoundary } from './DesktopRenderBoundary';
import { QuilloryBrandMark } from './brand';
import { installHostChrome } from './hostChrome';
import { APP_TOKENS_ATTRIBUTE, NATIVE_TITLEBAR_ATTRIBUTE, WINDOWS_TITLEBAR_ATTRIBUTE } from './rootAttributes';
import { requestIsStale, resolveDesktopLocalScreen, type DesktopLocalScreen, type ScreenRequest, type ScreenState } from './screens';
import { useShellController } from './shellController';
import { markStartup } from './startupMark';
import { windowChromeKind } from './windowChrome';

export { APP_TOKENS_ATTRIBUTE, NATIVE_TITLEBAR_ATTRIBUTE, WINDOWS_TITLEBAR_ATTRIBUTE };

function toggleRootAttribute(name: string, on: boolean): void {
  const root = document.documentElement;
  if (on) root.setAttribute(name, '');
  else root.removeAttribute(name);
}

/** The screen state the navigation rules read, from a snapshot. */
export function screenStateOf(snapshot: AppSnapshot): ScreenState {
  return {
    hostMode: snapshot.hostMode,
    hostSessionId: snapshot.hostChatId ? localSessionId(snapshot.hostChatId) : null,
    openSessionId: snapshot.activeChat ? localSessionId(snapshot.activeChat.id) : null,
    sessionReady: true,
    signedIn: snapshot.authenticated,
    signInPresentation: null,
    areas: { learn: false, growth: false, research: false, localModels: false, community: false },
  };
}

function ScreenBody({ screen }: { screen: DesktopLocalScreen }) {
  if (screen.kind === 'first-conversation') {
    return (
      <main className="flex flex-1 items-center justify-center" data-screen-body={screen.kind}>
        <QuilloryBrandMark size={56} sizes="56px" className="rounded-full opacity-80" />
      </main>
    );
  }
  return <main className="flex min-h-0 flex-1 flex-col" data-screen-body={screen.kind} />;
}

export function DesktopLocalApp() {
  const shell = useShellController();
  const browserHost = useBrowserHost();
  const [request, setRequest] = useState<ScreenRequest | null>(null);
  const host = pageIsInTheEditor() ? 'editor-dock' : 'app-window';
  const desktopLocal = shell.surfaceMode === 'desktop-local';

  useEffect(() => {
    installHostChrome();
    installHostPaletteOnce();
  }, []);

  useLayoutEffect(() => {
    toggleRootAttribute(APP_TOKENS_ATTRIBUTE, desktopLocal);
    const chrome = windowChromeKind({
      nativeAvailable: isLocalSyncNativeAvailable(),
      browserHost,
      editorDock: host === 'editor-dock',
    });
    toggleRootAttribute(NATIVE_TITLEBAR_ATTRIBUTE, chrome === 'macos');
    toggleRootAttribute(WINDOWS_TITLEBAR_ATTRIBUTE, chrome === 'windows');
  }, [desktopLocal, browserHost, host]);

  useEffect(() => {
    if (!shell.snapshot) return;
    // The placeholder of the next start follows what this start found.
    try {
      if (shell.snapshot.chats.length > 0) window.localStorage.setItem(HOME_RETURNING_KEY, '1');
      else window.localStorage.removeItem(HOME_RETURNING_KEY);
    } catch {
      // storage unavailable: the next start shows the first-run placeholder
    }
  }, [shell.snapshot]);

  useEffect(() => {
    if (!desktopLocal) return;
    // The first frame that paints the shell's own view: the placeholder, or the screen itself.
    const frame = requestAnimationFrame(() => markStartup('first_content'));
    return () => cancelAnimationFrame(frame);
  }, [desktopLocal]);

  const screenShown = desktopLocal && shell.ready && shell.snapshot !== null;
  useEffect(() => {
    if (!screenShown) return;
    // The first frame that paints a screen of the first snapshot in place of the placeholder.
    const frame = requestAnimationFrame(() => markStartup('first_screen'));
    return () => cancelAnimationFrame(frame);
  }, [screenShown]);

  if (!desktopLocal) return null;
  if (!shell.ready || !shell.snapshot) return <DesktopLocalColdStartSkeleton host={host} />;

  const state = screenStateOf(shell.snapshot);
  const live = request && !requestIsStale(request, state) ? request : null;
  const screen = resolveDesktopLocalScreen(live, state);
  const goHome = () => setRequest({ kind: 'first-conversation', atSessionId: state.openSessionId });

  return (
    <div data-screen={screen.kind} className="relative flex min-h-0 flex-1 flex-col">
      <div className="flex min-h-0 flex-1">
        {host === 'app-window' ? (
          <DesktopLocalNavRail current={screen} onHome={goHome} />
        ) : null}
        <div className="flex min-w-0 flex-1 flex-col">
          <DesktopLocalTitlebar host={host} />
          <DesktopRenderBoundary area={screen.kind === 'chat' ? 'chat_view' : screen.kind} inline resetKey={screen.kind}>
            <ScreenBody screen={screen} />
          </DesktopRenderBoundary>
        </div>
      </div>
    </div>
  );
}
