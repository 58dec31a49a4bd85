// The theme preference: where it is stored, how it resolves to dark or light, and how it is
// put on the page. The shell document makes the same decision before any script runs; this
// module keeps it afterwards.
import { readLocal, writeLocal } from './storage';
import { setStyleTheme } from './styleSystem';

export type WebTheme = 'light' | 'dark' | 'system';

export const WEB_THEME_STORAGE_KEY = 'quillory-theme';
export const WEB_THEME_DEFAULT_ATTRIBUTE = 'data-quillory-theme-default';
export const WEB_THEME_ROOT_ATTRIBUTE = 'data-ql-theme';
export const WEB_THEME_SET_ATTRIBUTE = 'data-ql-theme-set';
export const THEME_EVENT = 'quillory:theme';
export const HOST_THEME_EVENT = 'quillory:host-theme';
export const SYSTEM_DARK_QUERY = '(prefers-color-scheme: dark)';

export type MatchMediaFn = (query: string) => { matches: boolean };

/** The engine editor's theme as its host put it on the page. */
export interface HostTheme {
  dark: boolean;
  colors: Record<string, unknown>;
  cornerRadius?: number;
  code?: Record<string, unknown>;
}

export function isWebTheme(value: unknown): value is WebTheme {
  return value === 'light' || value === 'dark' || value === 'system';
}

/** A valid stored preference, or null. */
export function readStoredWebTheme(): WebTheme | null {
  const stored = readLocal(WEB_THEME_STORAGE_KEY);
  return isWebTheme(stored) ? stored : null;
}

/** The shell document's default preference; "system" when the attribute is absent or invalid. */
export function readDefaultWebTheme(root: Element | null = rootElement()): WebTheme {
  const value = root?.getAttribute(WEB_THEME_DEFAULT_ATTRIBUTE);
  return isWebTheme(value) ? value : 'system';
}

/** The stored preference, else `fallback`. */
export function resolveInitialWebTheme(fallback: WebTheme = 'system'): WebTheme {
  return readStoredWebTheme() ?? fallback;
}

/** Stores the preference; whether the write succeeded. */
export function persistWebThemePreference(theme: WebTheme): boolean {
  return writeLocal(WEB_THEME_STORAGE_KEY, theme);
}

/** The host theme of the page, or null when absent or malformed. */
export function readHostTheme(): HostTheme | null {
  if (typeof window === 'undefined') return null;
  const value: unknown = (window as { __QUILLORY_HOST_THEME__?: unknown }).__QUILLORY_HOST_THEME__;
  if (value === null || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  if (typeof record.dark !== 'boolean') return null;
  if (record.colors === null || typeof record.colors !== 'object' || Array.isArray(record.colors)) return null;
  return record as unknown as HostTheme;
}

/** The host theme's darkness, or null without a host theme. */
export function hostThemeIsDark(host: HostTheme | null = readHostTheme()): boolean | null {
  return host ? host.dark : null;
}

function defaultMatchMedia(): MatchMediaFn | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null;
  return (query) => window.matchMedia(query);
}

/**
 * Whether the page draws dark: the editor's theme wins, then an explicit preference, then the
 * system query; a query that cannot be evaluated counts as dark.
 */
export function resolveWebThemeIsDark(
  theme: WebTheme,
  matchMedia: MatchMediaFn | null = defaultMatchMedia(),
  host: HostTheme | null = readHostTheme(),
): boolean {
  const hostDark = hostThemeIsDark(host);
  if (hostDark !== null) return hostDark;
  if (theme === 'dark') return true;
  if (theme === 'light') return false;
  if (!matchMedia) return true;
  try {
    return matchMedia(SYSTEM_DARK_QUERY).matches;
  } catch {
    return true;
  }
}

function rootElement(): HTMLElement | null {
  return typeof document === 'undefined' ? null : document.documentElement;
}

/** Puts `theme` on the page: the dark class, the script-side theme, the root attribute, switches. */
export function applyWebTheme(theme: WebTheme, matchMedia: MatchMediaFn | null = defaultMatchMedia()): boolean {
  const dark = resolveWebThemeIsDark(theme, matchMedia);
  const root = rootElement();
  setStyleTheme(dark ? 'dark' : 'light');
  if (!root) return dark;
  root.classList.toggle('dark', dark);
  root.setAttribute(WEB_THEME_ROOT_ATTRIBUTE, theme);
  for (const element of root.querySelectorAll(`[${WEB_THEME_SET_ATTRIBUTE}]`)) {
    element.setAttribute('aria-pressed', element.getAttribute(WEB_THEME_SET_ATTRIBUTE) === theme ? 'true' : 'false');
  }
  return dark;
}
