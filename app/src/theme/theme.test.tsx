import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import {
  applyWebTheme,
  persistWebThemePreference,
  readDefaultWebTheme,
  resolveInitialWebTheme,
  resolveWebThemeIsDark,
  type HostTheme,
  type WebTheme,
} from './webTheme';
import { getAppThemesForUiVariant } from './palettes';
import { resetWebThemeForTests, useWebTheme } from './useWebTheme';
import { styleThemeName } from './styleSystem';

const root = () => document.documentElement;
const media = (dark: boolean | 'throws') => (query: string) => {
  if (dark === 'throws') throw new Error(`cannot evaluate ${query}`);
  return { matches: dark };
};

beforeEach(() => {
  resetWebThemeForTests();
  root().className = '';
  for (const name of ['data-quillory-theme-default', 'data-ql-theme']) root().removeAttribute(name);
  delete (window as { __QUILLORY_HOST_THEME__?: unknown }).__QUILLORY_HOST_THEME__;
});
afterEach(() => localStorage.clear());

describe('theme resolution', () => {
  // stored value, default attribute, system dark?, host theme dark, expected preference, expected dark
  const cases: Array<[string | null, string | null, boolean | 'throws', boolean | null, WebTheme, boolean]> = [
    [null, 'dark', false, null, 'dark', true], // shipped default wins over a light system
    ['light', 'dark', true, null, 'light', false],
    ['blue', 'dark', false, null, 'dark', true], // invalid stored value is ignored
    [null, null, false, null, 'system', false],
    [null, 'sepia', true, null, 'system', true], // invalid default attribute means system
    [null, null, 'throws', null, 'system', true], // unanswerable query counts as dark
    ['dark', 'dark', true, false, 'dark', false], // the editor's theme decides
    ['light', null, false, true, 'light', true],
  ];
  it.each(cases)('stored %s, default %s, system dark %s, host %s', (stored, attr, systemDark, hostDark, pref, dark) => {
    if (stored !== null) localStorage.setItem('quillory-theme', stored);
    if (attr !== null) root().setAttribute('data-quillory-theme-default', attr);
    const host: HostTheme | null = hostDark === null ? null : { dark: hostDark, colors: {} };
    const preference = resolveInitialWebTheme(readDefaultWebTheme());
    expect(preference).toBe(pref);
    expect(resolveWebThemeIsDark(preference, media(systemDark), host)).toBe(dark);
  });

  it('a malformed host theme counts as absent', () => {
    (window as { __QUILLORY_HOST_THEME__?: unknown }).__QUILLORY_HOST_THEME__ = { dark: 'yes', colors: {} };
    expect(resolveWebThemeIsDark('light', media(true))).toBe(false);
  });

  it('applying sets the class, the attribute, the theme switches and the script-side theme', () => {
    document.body.innerHTML = '<button data-ql-theme-set="light"></button><button data-ql-theme-set="dark"></button>';
    applyWebTheme('light', media(true));
    expect(root().classList.contains('dark')).toBe(false);
    expect(root().getAttribute('data-ql-theme')).toBe('light');
    expect(styleThemeName()).toBe('light');
    const [light, dark] = document.querySelectorAll('button');
    expect([light?.getAttribute('aria-pressed'), dark?.getAttribute('aria-pressed')]).toEqual(['true', 'false']);
    applyWebTheme('system', media(true));
    expect(root().classList.contains('dark')).toBe(true);
    expect(light?.getAttribute('aria-pressed')).toBe('false');
  });
});

describe('useWebTheme', () => {
  function Probe({ id }: { id: string }) {
    const { theme, setTheme } = useWebTheme();
    return (
      <button type="button" data-testid={id} onClick={() => setTheme('light')}>
        {theme}
      </button>
    );
  }

  it('setTheme stores the preference and reaches every user; the theme event does not store', () => {
    root().setAttribute('data-quillory-theme-default', 'dark');
    render(
      <>
        <Probe id="a" />
        <Probe id="b" />
      </>,
    );
    expect(screen.getByTestId('b').textContent).toBe('dark');
    act(() => screen.getByTestId('a').click());
    expect(screen.getByTestId('b').textContent).toBe('light');
    expect(localStorage.getItem('quillory-theme')).toBe('light');
    expect(root().classList.contains('dark')).toBe(false);

    act(() => {
      window.dispatchEvent(new CustomEvent('quillory:theme', { detail: 'dark' }));
      window.dispatchEvent(new CustomEvent('quillory:theme', { detail: 'purple' }));
    });
    expect(screen.getByTestId('a').textContent).toBe('dark');
    expect(root().classList.contains('dark')).toBe(true);
    expect(localStorage.getItem('quillory-theme')).toBe('light');
  });

  it('a storage that throws reads as empty and refuses writes', () => {
    const own = Object.getOwnPropertyDescriptor(window, 'localStorage');
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() {
        throw new Error('denied');
      },
    });
    try {
      expect(resolveInitialWebTheme('dark')).toBe('dark');
      expect(persistWebThemePreference('light')).toBe(false);
    } finally {
      if (own) Object.defineProperty(window, 'localStorage', own);
      else delete (window as { localStorage?: Storage }).localStorage;
    }
  });
});

describe('app themes', () => {
  it('vovovaziv takes the app palette; classic the base palette; other variants throw', () => {
    const app = getAppThemesForUiVariant('vovovaziv');
    const classic = getAppThemesForUiVariant('classic');
    expect([app.light.colors.groupped.background, app.dark.colors.groupped.background]).toEqual(['#F9FAFB', '#0A0A0A']);
    expect([app.dark.colors.accent, app.dark.colors.interaction.focusRing, app.dark.colors.textLink]).toEqual([
      '#14B8A6',
      '#14B8A6',
      '#3B82F6',
    ]);
    expect([app.light.dark, app.dark.dark]).toEqual([false, true]);
    expect(classic.light.colors.semantic.bg).toBe('#f8fafc');
    expect(classic.light.colors.intent.success.bg).toBe('rgba(16, 185, 129, 0.1)');
    expect(classic.dark.colors.intent.danger.border).toBe('rgba(255, 50, 50, 0.32)');
    // groups the app palette does not replace stay the classic ones
    expect(app.light.colors.permission).toEqual(classic.light.colors.permission);
    expect(() => getAppThemesForUiVariant('neon')).toThrow('[theme] Unknown uiThemeVariant: neon');
  });
});
