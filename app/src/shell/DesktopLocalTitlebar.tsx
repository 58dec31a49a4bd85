// The frameless main window's title bar: the window's drag region, with the caption buttons
// where the page draws its own window controls.
import { useLayoutEffect, useRef, useState, type CSSProperties, type PointerEvent, type ReactNode, type Ref } from 'react';
import appOrigin from '../../shared/app-origin.json';
import { sayFailure } from '../failures/say';
import { isLocalSyncNativeAvailable, useBrowserHost } from '../native/page';
import { performDesktopWindowAction, type DesktopWindowAction } from '../native/shim';
import { SHELL_TEXT } from './text';
import { useCaptionState, useSnapLayoutHandshake } from './captionState';
import { windowChromeKind, type WindowChromeKind } from './windowChrome';

export const TITLEBAR_HEIGHT = 48;
export const DOCK_TITLEBAR_HEIGHT = 40;
export const CAPTION_CELL_WIDTH = 46;

const ACTION_LABELS: Record<DesktopWindowAction, string> = {
  minimize: SHELL_TEXT.window.minimize,
  toggleMaximize: SHELL_TEXT.window.maximize,
  close: SHELL_TEXT.window.closeWindow,
};

async function runTitlebarAction(action: DesktopWindowAction): Promise<void> {
  try {
    await performDesktopWindowAction(action);
  } catch (error) {
    sayFailure(error, ACTION_LABELS[action]);
  }
}

export interface DesktopLocalTitlebarProps {
  /** "editor-dock" inside the editor, the window value otherwise. */
  host: 'editor-dock' | 'app-window';
  children?: ReactNode;
  className?: string;
}

export function DesktopLocalTitlebar({ host, children, className }: DesktopLocalTitlebarProps) {
  const browserHost = useBrowserHost();
  const [chrome, setChrome] = useState<WindowChromeKind>('none');
  const decided = useRef(false);
  useLayoutEffect(() => {
    if (decided.current) return;
    decided.current = true;
    setChrome(
      windowChromeKind({ nativeAvailable: isLocalSyncNativeAvailable(), browserHost, editorDock: host === 'editor-dock' }),
    );
    // decided once, when the bar is first shown
  }, []);
  const height = host === 'editor-dock' ? DOCK_TITLEBAR_HEIGHT : TITLEBAR_HEIGHT;
  const style: CSSProperties = {
    height,
    paddingLeft: chrome === 'macos' ? 80 : 16,
    paddingRight: chrome === 'windows' ? 0 : 12,
  };
  const drag = { [appOrigin.dragRegionAttribute]: '' };
  return (
    <header
      {...drag}
      data-window-chrome={chrome}
      className={`ql-titlebar flex shrink-0 items-center gap-2 select-none ${className ?? ''}`}
      style={style}
    >
      {children}
      {chrome === 'windows' ? <DesktopLocalCaptionButtons height={height} /> : null}
    </header>
  );
}

const GLYPH_FONT = "'Segoe Fluent Icons', 'Segoe MDL2 Assets'";

interface CaptionButtonProps {
  action: DesktopWindowAction;
  glyph: string;
  label: string;
  testId: string;
  height: number;
  focused: boolean;
  close?: boolean;
  nativeHover?: boolean;
  nativePressed?: boolean;
  buttonRef?: Ref<HTMLButtonElement>;
}

function CaptionButton({ action, glyph, label, testId, height, focused, close, nativeHover, nativePressed, buttonRef }: CaptionButtonProps) {
  const [over, setOver] = useState(false);
  const [held, setHeld] = useState(false);
  const hovered = over || Boolean(nativeHover);
  const pressed = (over && held) || Boolean(nativePressed);
  let background = 'transparent';
  let color = focused || hovered ? 'hsl(var(--ql-text))' : 'hsl(var(--ql-text-4))';
  if (close && (hovered || pressed)) {
    background = pressed ? 'rgba(196, 43, 28, 0.9)' : '#C42B1C';
    color = '#FFFFFF';
  } else if (pressed) {
    background = 'hsl(var(--ql-pressed))';
  } else if (hovered) {
    background = 'hsl(var(--ql-hover))';
  }
  const onPointerDown = (event: PointerEvent<HTMLButtonElement>) => {
    event.stopPropagation();
    if (event.button === 0) setHeld(true);
  };
  return (
    <button
      ref={buttonRef}
      type="button"
      aria-label={label}
      title={label}
      data-testid={testId}
      data-hovered={hovered || undefined}
      data-pressed={pressed || undefined}
      onPointerEnter={() => setOver(true)}
      onPointerLeave={() => {
        setOver(false);
        setHeld(false);
      }}
      onPointerDown={onPointerDown}
      onPointerUp={() => setHeld(false)}
      onClick={() => void runTitlebarAction(action)}
      style={{
        width: CAPTION_CELL_WIDTH,
        height,
        background,
        color,
        fontFamily: GLYPH_FONT,
        fontSize: 10,
        display: 'grid',
        placeItems: 'center',
        border: 0,
        borderRadius: 0,
      }}
    >
      <span aria-hidden="true">{glyph}</span>
    </button>
  );
}

/** Minimise, maximise or restore, and close, flush at the right edge of the title bar. */
export function DesktopLocalCaptionButtons({ height = TITLEBAR_HEIGHT }: { height?: number }) {
  const { maximized, focused } = useCaptionState();
  const maximizeRef = useRef<HTMLButtonElement | null>(null);
  const native = useSnapLayoutHandshake(maximizeRef);
  return (
    <div className="flex shrink-0 self-stretch" style={{ width: CAPTION_CELL_WIDTH * 3, marginLeft: 'auto' }}>
      <CaptionButton
        action="minimize"
        glyph={'\uE921'}
        label={SHELL_TEXT.window.minimize}
        testId="desktop-local-window-minimize"
        height={height}
        focused={focused}
      />
      <CaptionButton
        action="toggleMaximize"
        glyph={maximized ? '\uE923' : '\uE922'}
        label={maximized ? SHELL_TEXT.window.restore : SHELL_TEXT.window.maximize}
        testId="desktop-local-window-maximize"
        height={height}
        focused={focused}
        nativeHover={native.hover}
        nativePressed={native.pressed}
        buttonRef={maximizeRef}
      />
      <CaptionButton
        action="close"
        glyph={'\uE8BB'}
        label={SHELL_TEXT.window.close}
        testId="desktop-local-window-close"
        height={height}
        focused={focused}
        close
      />
    </div>
  );
}
