// The caption buttons' view of the window (maximised, focused) and the snap-layout handshake
// that tells the native side where the maximise button is.
import { useEffect, useRef, useState, type RefObject } from 'react';
import {
  emit,
  isWindowFocused,
  isWindowMaximized,
  listenQuietly,
  onWindowFocusChanged,
  onWindowResized,
  type Unlisten,
} from '../native/shim';

export const MAXIMIZE_RECT_EVENT = 'window-caption:maximize-rect';
export const MAXIMIZE_POINTER_EVENT = 'window-caption:maximize-pointer';

/** Follows the window's maximised and focused states; failures keep the last values. */
export function useCaptionState(): { maximized: boolean; focused: boolean } {
  const [maximized, setMaximized] = useState(false);
  const [focused, setFocused] = useState(true);
  useEffect(() => {
    let gone = false;
    const subscriptions: Unlisten[] = [];
    const keep = (unlisten: Unlisten) => {
      if (gone) unlisten();
      else subscriptions.push(unlisten);
    };
    const readMaximized = () =>
      isWindowMaximized().then(
        (value) => !gone && setMaximized(value),
        () => undefined,
      );
    void (async () => {
      try {
        keep(await onWindowResized(() => void readMaximized()));
        keep(await onWindowFocusChanged((value) => !gone && setFocused(value)));
        const isMax = await isWindowMaximized();
        if (!gone) setMaximized(isMax);
        const isFocused = await isWindowFocused();
        if (!gone) setFocused(isFocused);
      } catch {
        // the buttons keep their last state
      }
    })();
    return () => {
      gone = true;
      for (const unlisten of subscriptions.splice(0)) unlisten();
    };
  }, []);
  return { maximized, focused };
}

export interface MaximizeBox {
  right: number;
  top: number;
  width: number;
  height: number;
  scale: number;
}

/** The maximise button's box as the native side reads it. */
export function maximizeBoxOf(rect: Pick<DOMRect, 'right' | 'top' | 'width' | 'height'>, pageWidth: number, ratio: number): MaximizeBox {
  return {
    right: pageWidth - rect.right,
    top: rect.top,
    width: rect.width,
    height: rect.height,
    scale: ratio > 0 ? ratio : 1,
  };
}

let lastSentBox: string | null = null;
let pendingWithdrawal: ReturnType<typeof setTimeout> | null = null;

function sendBox(text: string, payload: MaximizeBox | null): void {
  if (text === lastSentBox) return;
  lastSentBox = text;
  emit(MAXIMIZE_RECT_EVENT, payload).catch(() => undefined);
}

/** Forgets what was sent; for tests only. */
export function resetSnapLayoutForTests(): void {
  lastSentBox = null;
  if (pendingWithdrawal) clearTimeout(pendingWithdrawal);
  pendingWithdrawal = null;
}

/**
 * Keeps the native side told where the maximise button is and returns the native pointer state
 * (hover, pressed) it reports back for that area.
 */
export function useSnapLayoutHandshake(button: RefObject<HTMLElement | null>): { hover: boolean; pressed: boolean } {
  const [pointer, setPointer] = useState({ hover: false, pressed: false });
  const measureRef = useRef<() => void>(() => undefined);

  useEffect(() => {
    if (pendingWithdrawal) {
      clearTimeout(pendingWithdrawal);
      pendingWithdrawal = null;
    }
    let gone = false;
    let unlisten: Unlisten | null = null;

    const measure = () => {
      const element = button.current;
      if (!element || gone) return;
      const box = maximizeBoxOf(element.getBoundingClientRect(), window.innerWidth, window.devicePixelRatio);
      sendBox(JSON.stringify(box), box);
    };
    measureRef.current = measure;

    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    if (button.current) observer?.observe(button.current);
    window.addEventListener('resize', measure);

    let query: MediaQueryList | null = null;
    const onResolution = () => {
      armResolution();
      measure();
    };
    const armResolution = () => {
      query?.removeEventListener('change', onResolution);
      query = null;
      if (typeof window.matchMedia !== 'function') return;
      try {
        query = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
        query.addEventListener('change', onResolution);
      } catch {
        query = null;
      }
    };
    armResolution();

    measure();
    void listenQuietly<{ hover?: unknown; pressed?: unknown } | null>(MAXIMIZE_POINTER_EVENT, ({ payload }) => {
      if (!gone) setPointer({ hover: Boolean(payload?.hover), pressed: Boolean(payload?.pressed) });
    }).then((remove) => {
      if (gone) remove();
      else unlisten = remove;
    });

    return () => {
      gone = true;
      observer?.disconnect();
      window.removeEventListener('resize', measure);
      query?.removeEventListener('change', onResolution);
      unlisten?.();
      pendingWithdrawal = setTimeout(() => {
        pendingWithdrawal = null;
        sendBox('null', null);
      }, 0);
    };
  }, [button]);

  return pointer;
}
