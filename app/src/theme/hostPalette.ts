// The engine editor's palette: when the page runs in the editor's dock, the --ql- tokens are
// derived from the editor's own colour settings so the dock looks like part of the editor.
import { HOST_THEME_EVENT, readHostTheme, type HostTheme } from './webTheme';

export type Rgb = readonly [number, number, number];

const BLACK: Rgb = [0, 0, 0];
const WHITE: Rgb = [1, 1, 1];
const MIN_READABLE_CONTRAST = 4.8;

/** RGB fractions of a hex colour of six or eight digits, with or without "#"; alpha is ignored. */
export function parseHexColor(value: unknown): Rgb | null {
  if (typeof value !== 'string') return null;
  const digits = value.startsWith('#') ? value.slice(1) : value;
  if (!/^(?:[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(digits)) return null;
  const channel = (at: number) => Number.parseInt(digits.slice(at, at + 2), 16) / 255;
  return [channel(0), channel(2), channel(4)];
}

export function mix(a: Rgb, b: Rgb, t: number): Rgb {
  return [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];
}

function luminance(color: Rgb): number {
  const linear = (c: number) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * linear(color[0]) + 0.7152 * linear(color[1]) + 0.0722 * linear(color[2]);
}

/** The WCAG contrast ratio of two colours. */
export function contrastRatio(a: Rgb, b: Rgb): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** White or black, whichever reads better on `accent`; white on a tie. */
export function accentTextFor(accent: Rgb): Rgb {
  const white = contrastRatio(WHITE, accent);
  const black = contrastRatio(BLACK, accent);
  return black > white + 1e-9 ? BLACK : WHITE;
}

/** The first step from `from` toward `to` (in twentieths) readable on `background`, else `to`. */
function firstReadable(from: Rgb, to: Rgb, background: Rgb): Rgb {
  for (let k = 0; k <= 20; k += 1) {
    const candidate = mix(from, to, k / 20);
    if (contrastRatio(candidate, background) >= MIN_READABLE_CONTRAST) return candidate;
  }
  return to;
}

function round3(value: number): number {
  const rounded = Math.round(value * 1000) / 1000;
  return rounded === 0 ? 0 : rounded;
}

/** "H S% L%" with each part rounded to three decimals: the form the style sheets read. */
export function hslText(color: Rgb): string {
  const [r, g, b] = color.map((c) => Math.min(1, Math.max(0, c))) as [number, number, number];
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const lightness = (max + min) / 2;
  let hue = 0;
  let saturation = 0;
  const delta = max - min;
  if (delta > 0) {
    saturation = delta / (1 - Math.abs(2 * lightness - 1));
    if (max === r) hue = ((g - b) / delta) % 6;
    else if (max === g) hue = (b - r) / delta + 2;
    else hue = (r - g) / delta + 4;
    hue *= 60;
    if (hue < 0) hue += 360;
  }
  return `${round3(hue)} ${round3(saturation * 100)}% ${round3(lightness * 100)}%`;
}

function hexText(color: Rgb): string {
  return `#${color.map((c) => Math.round(c * 255).toString(16).padStart(2, '0')).join('')}`;
}

const CODE_COLOURS: ReadonlyArray<readonly [string, string]> = [
  ['background_color', 'bg'],
  ['text_color', 'text'],
  ['symbol_color', 'symbol'],
  ['keyword_color', 'keyword'],
  ['control_flow_keyword_color', 'control'],
  ['base_type_color', 'base-type'],
  ['engine_type_color', 'type'],
  ['string_color', 'string'],
  ['number_color', 'number'],
  ['comment_color', 'comment'],
  ['gdscript/function_definition_color', 'function'],
  ['function_color', 'call'],
  ['member_variable_color', 'member'],
  ['gdscript/annotation_color', 'annotation'],
];

export interface HostPalette {
  /** Token name (without the "--ql-godot-" prefix) to "H S% L%". */
  tokens: Record<string, string>;
  /** "--ql-godot-radius" value, or null without a corner radius. */
  radius: string | null;
  /** Short code-colour name to a colour, or null to remove it. */
  code: Record<string, string | null>;
  dark: boolean;
}

/** The editor palette derived from the host theme, or null when its base or font colour is missing. */
export function deriveHostPalette(host: HostTheme): HostPalette | null {
  const colors = host.colors;
  const r = parseHexColor(colors.base_color);
  const s = parseHexColor(colors.font_color);
  if (!r || !s) return null;
  const accent = parseHexColor(colors.accent_color) ?? s;
  const surface = parseHexColor(colors.dark_color_1) ?? mix(r, BLACK, 0.1);
  const toward = (t: number) => mix(r, s, t);
  const tokens: Record<string, Rgb> = {
    base: r,
    surface,
    deep: mix(surface, BLACK, 0.25),
    'layer-1': toward(0.06),
    subtle: toward(0.04),
    hover: toward(0.09),
    pressed: toward(0.15),
    border: toward(0.14),
    hairline: toward(0.08),
    'line-strong': toward(0.45),
    scroll: toward(0.3),
    selected: mix(r, accent, 0.22),
    text: s,
    'text-2': mix(s, r, 0.22),
    'text-3': mix(s, r, 0.34),
    'text-4': mix(s, r, 0.45),
    'text-off': mix(s, r, 0.62),
    accent,
    'accent-text': accentTextFor(accent),
    'accent-bg': mix(r, accent, 0.25),
    'accent-edge': mix(accent, BLACK, 0.35),
  };
  const intents: ReadonlyArray<readonly [string, string]> = [
    ['success', 'success_color'],
    ['warning', 'warning_color'],
    ['danger', 'error_color'],
  ];
  for (const [name, setting] of intents) {
    const color = parseHexColor(colors[setting]) ?? accent;
    tokens[name] = color;
    tokens[`${name}-bg`] = mix(r, color, 0.14);
    tokens[`${name}-border`] = mix(r, color, 0.38);
  }
  const infoBg = mix(r, accent, 0.14);
  tokens['info-bg'] = infoBg;
  tokens['info-border'] = mix(r, accent, 0.38);
  tokens['info-fg'] = firstReadable(accent, s, infoBg);
  const orangeText = parseHexColor(host.dark ? '#fa924c' : '#a54209') as Rgb;
  const orangeFill = parseHexColor(host.dark ? '#f97015' : '#e05d06') as Rgb;
  const orangeBg = mix(r, orangeText, 0.14);
  tokens['orange-fill'] = orangeFill;
  tokens['orange-bg'] = orangeBg;
  tokens['orange-border'] = mix(r, orangeText, 0.38);
  tokens.orange = firstReadable(orangeText, s, orangeBg);

  const radius =
    typeof host.cornerRadius === 'number' && Number.isFinite(host.cornerRadius)
      ? `${Math.min(12, Math.max(0, host.cornerRadius))}px`
      : null;
  const code: Record<string, string | null> = {};
  const codeSettings = host.code ?? {};
  for (const [setting, short] of CODE_COLOURS) {
    const color = parseHexColor(codeSettings[setting]);
    code[short] = color ? hexText(color) : null;
  }
  return {
    tokens: Object.fromEntries(Object.entries(tokens).map(([name, color]) => [name, hslText(color)])),
    radius,
    code,
    dark: host.dark,
  };
}

/** Writes the host palette on the root element; false when the page has none to install. */
export function installHostPalette(
  host: HostTheme | null = readHostTheme(),
  root: HTMLElement | null = typeof document === 'undefined' ? null : document.documentElement,
): boolean {
  if (!host || !root) return false;
  const palette = deriveHostPalette(host);
  if (!palette) return false;
  for (const [name, value] of Object.entries(palette.tokens)) root.style.setProperty(`--ql-godot-${name}`, value);
  if (palette.radius !== null) {
    root.style.setProperty('--ql-godot-radius', palette.radius);
    root.setAttribute('data-ql-host-radius', '');
  } else {
    root.style.removeProperty('--ql-godot-radius');
    root.removeAttribute('data-ql-host-radius');
  }
  for (const [short, value] of Object.entries(palette.code)) {
    if (value === null) root.style.removeProperty(`--ql-code-${short}`);
    else root.style.setProperty(`--ql-code-${short}`, value);
  }
  root.setAttribute('data-ql-host', 'godot');
  root.setAttribute('data-ql-host-theme', palette.dark ? 'dark' : 'light');
  return true;
}

let installed = false;

/** Installs the host palette once per page and again whenever the host changes its theme. */
export function installHostPaletteOnce(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  installHostPalette();
  window.addEventListener(HOST_THEME_EVENT, () => installHostPalette());
}
