// The theme set-up the entry runs before the first render.
import { getAppThemesForUiVariant } from './palettes';
import { QL_BREAKPOINTS } from './motion';
import { configureStyleSystem, setStyleTheme } from './styleSystem';
import { readDefaultWebTheme, resolveInitialWebTheme, resolveWebThemeIsDark, type WebTheme } from './webTheme';

export const UI_THEME_VARIANT = 'vovovaziv';

/** Configures the script-side themes from the preference and paints the root view's background. */
export function setupTheme(): { preference: WebTheme; dark: boolean } {
  const themes = getAppThemesForUiVariant(UI_THEME_VARIANT);
  const hasWindow = typeof document !== 'undefined';
  const preference: WebTheme = hasWindow ? resolveInitialWebTheme(readDefaultWebTheme()) : 'dark';
  const dark = hasWindow ? resolveWebThemeIsDark(preference) : true;
  const name = dark ? 'dark' : 'light';
  configureStyleSystem({ initialTheme: name, cssVars: true, breakpoints: QL_BREAKPOINTS, themes });
  setStyleTheme(name);
  if (hasWindow) {
    const background = themes[name].colors.groupped.background;
    const rootView = document.getElementById('root');
    if (rootView) rootView.style.backgroundColor = background;
    let meta = document.querySelector<HTMLMetaElement>('meta[name="theme-color"]');
    if (!meta) {
      meta = document.createElement('meta');
      meta.name = 'theme-color';
      document.head.appendChild(meta);
    }
    meta.content = background;
  }
  return { preference, dark };
}
