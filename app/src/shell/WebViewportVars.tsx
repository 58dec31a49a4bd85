// Keeps --vvh (the visual viewport's height) and --keyboard-inset-bottom on the root element,
// so the shell fills exactly what is visible, on-screen keyboard included.
import { useEffect } from 'react';

export const KEYBOARD_OPEN_INSET = 24;
const RE_MEASURE_DELAYS_MS = [60, 180, 360] as const;

export function viewportMetrics(
  innerHeight: number,
  viewport: { height: number; offsetTop: number } | null,
): { height: number; keyboardInset: number } {
  const height = viewport ? viewport.height : innerHeight;
  const keyboardInset = Math.max(0, innerHeight - height - (viewport?.offsetTop ?? 0));
  return { height, keyboardInset };
}

export function WebViewportVars(): null {
  useEffect(() => {
    const root = document.documentElement;
    let frame: number | null = null;
    const timers = new Set<ReturnType<typeof setTimeout>>();
    let keyboardOpen = false;

    const measure = () => {
      frame = null;
      const { height, keyboardInset } = viewportMetrics(window.innerHeight, window.visualViewport ?? null);
      root.style.setProperty('--vvh', `${height}px`);
      root.style.setProperty('--keyboard-inset-bottom', `${keyboardInset}px`);
      const open = keyboardInset > KEYBOARD_OPEN_INSET;
      if (keyboardOpen && !open && root.getAttribute('data-quillory-shell') === 'app' && window.scrollY !== 0) {
        window.scrollTo({ top: 0, behavior: 'instant' as ScrollBehavior });
      }
      keyboardOpen = open;
    };
    const schedule = () => {
      if (frame === null) frame = requestAnimationFrame(measure);
      for (const delay of RE_MEASURE_DELAYS_MS) {
        const timer = setTimeout(() => {
          timers.delete(timer);
          measure();
        }, delay);
        timers.add(timer);
      }
    };

    const windowEvents = ['resize', 'orientationchange', 'focusout', 'blur'] as const;
    for (const name of windowEvents) window.addEventListener(name, schedule);
    const viewport = window.visualViewport;
    viewport?.addEventListener('resize', schedule);
    viewport?.addEventListener('scroll', schedule);
    schedule();
    return () => {
      for (const name of windowEvents) window.removeEventListener(name, schedule);
      viewport?.removeEventListener('resize', schedule);
      viewport?.removeEventListener('scroll', schedule);
      if (frame !== null) cancelAnimationFrame(frame);
      for (const timer of timers) clearTimeout(timer);
    };
  }, []);
  return null;
}
