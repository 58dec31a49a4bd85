// The theme hook: one preference shared by every user on the page.
import { useCallback, useEffect, useState } from 'react';
import {
  HOST_THEME_EVENT,
  SYSTEM_DARK_QUERY,
  THEME_EVENT,
  WEB_THEME_ROOT_ATTRIBUTE,
  applyWebTheme,
  isWebTheme,
  persistWebThemePreference,
  readDefaultWebTheme,
  resolveInitialWebTheme,
  type WebTheme,
} from './webTheme';

let shared: WebTheme | null = null;
const users = new Set<(theme: WebTheme) => void>();

function initialPreference(): WebTheme {
  if (typeof document === 'undefined') return 'dark';
  const onRoot = document.documentElement.getAttribute(WEB_THEME_ROOT_ATTRIBUTE);
  return resolveInitialWebTheme(isWebTheme(onRoot) ? onRoot : readDefaultWebTheme());
}

function share(theme: WebTheme): void {
  shared = theme;
  for (const user of [...users]) user(theme);
}

/** Forgets the shared preference (tests start each case from a fresh page state). */
export function resetWebThemeForTests(): void {
  shared = null;
}

/** The current preference and a setter that stores it and applies it to every user. */
export function useWebTheme(): { theme: WebTheme; setTheme: (theme: WebTheme) => void } {
  const [theme, setLocal] = useState<WebTheme>(() => (shared ??= initialPreference()));

  useEffect(() => {
    users.add(setLocal);
    if (shared) setLocal(shared);
    return () => {
      users.delete(setLocal);
    };
  }, []);

  useEffect(() => {
    applyWebTheme(theme);
    const reapply = () => applyWebTheme(theme);
    window.addEventListener(HOST_THEME_EVENT, reapply);
    let query: MediaQueryList | null = null;
    if (theme === 'system' && typeof window.matchMedia === 'function') {
      try {
        query = window.matchMedia(SYSTEM_DARK_QUERY);
        query.addEventListener('change', reapply);
      } catch {
        query = null;
      }
    }
    return () => {
      window.removeEventListener(HOST_THEME_EVENT, reapply);
      query?.removeEventListener('change', reapply);
    };
  }, [theme]);

  useEffect(() => {
    const onTheme = (event: Event) => {
      const wanted = (event as CustomEvent<unknown>).detail;
      if (isWebTheme(wanted) && wanted !== shared) share(wanted);
    };
    window.addEventListener(THEME_EVENT, onTheme);
    return () => window.removeEventListener(THEME_EVENT, onTheme);
  }, []);

  const setTheme = useCallback((next: WebTheme) => {
    persistWebThemePreference(next);
    share(next);
  }, []);

  return { theme, setTheme };
}

/** Applies the theme once at the root of the page. */
export function WebThemeInit(): null {
  useWebTheme();
  return null;
}
