// The interface's small style-sheet system: it holds the two themes, the breakpoints and the
// current theme name, so script-side styles (and the root view background) follow the theme
// that the root element's class selects for the style sheets.
import type { AppTheme } from './palettes';
import { QL_BREAKPOINTS } from './motion';

export type StyleThemeName = 'light' | 'dark';

interface StyleSystemConfig {
  initialTheme: StyleThemeName;
  cssVars: boolean;
  breakpoints: Record<string, number>;
  themes: Record<StyleThemeName, AppTheme>;
}

let config: StyleSystemConfig | null = null;
let current: StyleThemeName = 'dark';
const listeners = new Set<(name: StyleThemeName) => void>();

/** Configures the system once at start-up; later calls replace the configuration. */
export function configureStyleSystem(next: StyleSystemConfig): void {
  config = next;
  current = next.initialTheme;
}

/** Switches the script-side theme and tells subscribers. */
export function setStyleTheme(name: StyleThemeName): void {
  if (current === name) return;
  current = name;
  for (const listener of [...listeners]) listener(name);
}

export function styleThemeName(): StyleThemeName {
  return current;
}

/** The current theme record, or null before configuration. */
export function styleTheme(): AppTheme | null {
  return config ? config.themes[current] : null;
}

export function subscribeStyleTheme(listener: (name: StyleThemeName) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The name of the widest breakpoint whose minimum `width` reaches. */
export function breakpointFor(width: number): string {
  const points = Object.entries(config?.breakpoints ?? QL_BREAKPOINTS).sort((a, b) => a[1] - b[1]);
  let name = points[0]?.[0] ?? 'xs';
  for (const [key, min] of points) if (width >= min) name = key;
  return name;
}
