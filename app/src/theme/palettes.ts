// Themes of the style-sheet system: the base palette, the app palette and the two theme
// variants built from them. Components draw with the --ql- tokens of the style sheets; these
// records serve code that needs a colour value in script (root view background, charts).

export const basePalette = {
  brand: { primary: '#0b84f3', primaryHover: '#0a75d9' },
  utility: {
    violet: '#a5b4fc',
    violetStrong: '#8b5cf6',
    pink: '#ec4899',
    orange: '#f0932b',
    gray100: '#f6f8fa',
    gray200: '#ebedf0',
    gray300: '#e1e4e8',
    gray400: '#94a3b8',
    gray500: '#8d8d8d',
    gray600: '#6a737d',
    gray700: '#586069',
    gray800: '#24292e',
  },
  light: {
    bg: '#f8fafc',
    surface1: '#ffffff',
    surface2: '#f3f3f3',
    border: '#eaeaea',
    text: '#0f0f0f',
    text2: '#586069',
    text3: '#6a737d',
  },
  dark: {
    bg: '#0a0a0a',
    surface1: '#111111',
    surface2: '#1a1a1a',
    border: '#333333',
    text: '#ffffff',
    text2: '#8d8d8d',
    text3: '#6a737d',
  },
  semantic: { success: '#10b981', warning: '#f97015', danger: '#ff3232' },
} as const;

export const vovovazivPalette = {
  neutral: {
    white: '#FFFFFF',
    gray50: '#F9FAFB',
    gray100: '#F3F4F6',
    gray200: '#E5E7EB',
    gray300: '#D1D5DB',
    gray400: '#9CA3AF',
    gray500: '#6B7280',
    gray600: '#4B5563',
    gray700: '#374151',
    gray800: '#1F2937',
    gray900: '#111827',
  },
  dark: {
    bg: '#0A0A0A',
    surface: '#111111',
    elevated: '#1A1A1A',
    border: '#2E2E2E',
    borderSubtle: 'rgba(255, 255, 255, 0.08)',
    borderStrong: '#3A3A3A',
    text: '#FFFFFF',
    textSecondary: '#D1D5DB',
    textMuted: '#9CA3AF',
  },
  brand: { teal: '#14B8A6', cyan: '#06B6D4', blue: '#3B82F6', indigo: '#6366F1' },
  semantic: {
    success: '#22C55E',
    successBg: '#DCFCE7',
    warning: '#F97015',
    warningBg: '#FFF7ED',
    danger: '#EF4444',
    dangerBg: '#FEE2E2',
    info: '#3B82F6',
    infoBg: '#EFF6FF',
  },
} as const;

interface Intent {
  fg: string;
  bg: string;
  border: string;
}

export interface AppThemeColors {
  brand: { accent: string; accent2: string };
  semantic: {
    bg: string;
    surface1: string;
    surface2: string;
    border: string;
    text: string;
    text2: string;
    text3: string;
    success: string;
    warning: string;
    danger: string;
  };
  surfaces: { canvas: string; sunken: string; raised: string; elevated: string };
  borders: { subtle: string; default: string; strong: string };
  textTiers: {
    primary: string;
    secondary: string;
    muted: string;
    disabled: string;
    inverse: string;
    link: string;
    destructive: string;
  };
  interaction: {
    hoverOverlay: string;
    pressedOverlay: string;
    selectedOverlay: string;
    focusRing: string;
    focusRingWidth: number;
    focusRingOffset: number;
  };
  intent: { success: Intent; warning: Intent; danger: Intent; info: Intent };
  scrollbar: { thumb: string; thumbHover: string; track: string };
  text: string;
  textSecondary: string;
  textLink: string;
  textDestructive: string;
  accent: string;
  groupped: { background: string; chevron: string; sectionTitle: string };
  header: { background: string; tint: string };
  switch: { trackOn: string; trackOff: string; thumb: string };
  radio: { active: string; inactive: string; dot: string };
  button: {
    primary: { background: string; tint: string };
    secondary: { tint: string };
  };
  input: { background: string; text: string; placeholder: string };
  modal: { background: string; border: string };
  box: {
    warning: { background: string; border: string; text: string };
    error: { background: string; border: string; text: string };
  };
  status: { connected: string; connecting: string; disconnected: string; error: string; default: string };
  permission: {
    default: string;
    acceptEdits: string;
    bypass: string;
    plan: string;
    readOnly: string;
    safeYolo: string;
  };
  permissionButton: {
    allow: { background: string; text: string };
    deny: { background: string; text: string };
    allowAll: { background: string; text: string };
  };
  diff: { addedBackground: string; addedText: string; removedBackground: string; removedText: string };
  userMessageBackground: string;
  userMessageText: string;
  agentMessageText: string;
  syntaxKeyword: string;
  syntaxString: string;
  syntaxNumber: string;
  syntaxComment: string;
  syntaxFunction: string;
  syntaxDefault: string;
  terminal: { background: string; text: string; prompt: string; error: string };
}

export interface AppTheme {
  dark: boolean;
  colors: AppThemeColors;
}

export type UiThemeVariant = 'vovovaziv' | 'classic';

/** `hex` (#rrggbb) as an rgba() text at `alpha`. */
function withAlpha(hex: string, alpha: number): string {
  const value = Number.parseInt(hex.slice(1, 7), 16);
  return `rgba(${(value >> 16) & 255}, ${(value >> 8) & 255}, ${value & 255}, ${alpha})`;
}

function intentOf(color: string, dark: boolean): Intent {
  return dark
    ? { fg: color, bg: withAlpha(color, 0.14), border: withAlpha(color, 0.32) }
    : { fg: color, bg: withAlpha(color, 0.1), border: withAlpha(color, 0.28) };
}

function classicTheme(dark: boolean): AppTheme {
  const tone = dark ? basePalette.dark : basePalette.light;
  const { brand, utility, semantic } = basePalette;
  const overlay = dark ? '255, 255, 255' : '0, 0, 0';
  return {
    dark,
    colors: {
      brand: { accent: brand.primary, accent2: brand.primaryHover },
      semantic: { ...tone, ...semantic },
      surfaces: {
        canvas: tone.bg,
        sunken: tone.surface2,
        raised: tone.surface1,
        elevated: dark ? tone.surface2 : tone.surface1,
      },
      borders: { subtle: tone.border, default: tone.border, strong: dark ? utility.gray700 : utility.gray300 },
      textTiers: {
        primary: tone.text,
        secondary: tone.text2,
        muted: tone.text3,
        disabled: utility.gray400,
        inverse: dark ? basePalette.light.text : basePalette.dark.text,
        link: brand.primary,
        destructive: semantic.danger,
      },
      interaction: {
        hoverOverlay: `rgba(${overlay}, 0.04)`,
        pressedOverlay: `rgba(${overlay}, 0.08)`,
        selectedOverlay: withAlpha(brand.primary, dark ? 0.14 : 0.1),
        focusRing: brand.primary,
        focusRingWidth: 2,
        focusRingOffset: 2,
      },
      intent: {
        success: intentOf(semantic.success, dark),
        warning: intentOf(semantic.warning, dark),
        danger: intentOf(semantic.danger, dark),
        info: intentOf(brand.primary, dark),
      },
      scrollbar: { thumb: tone.border, thumbHover: utility.gray500, track: 'transparent' },
      text: tone.text,
      textSecondary: tone.text2,
      textLink: brand.primary,
      textDestructive: semantic.danger,
      accent: brand.primary,
      groupped: {
        background: dark ? tone.bg : utility.gray100,
        chevron: utility.gray500,
        sectionTitle: tone.text3,
      },
      header: { background: tone.surface1, tint: tone.text },
      switch: { trackOn: brand.primary, trackOff: dark ? utility.gray700 : utility.gray300, thumb: '#ffffff' },
      radio: { active: brand.primary, inactive: utility.gray400, dot: '#ffffff' },
      button: {
        primary: { background: dark ? tone.text : tone.text, tint: dark ? basePalette.dark.bg : '#ffffff' },
        secondary: { tint: tone.text },
      },
      input: { background: tone.surface1, text: tone.text, placeholder: tone.text3 },
      modal: { background: tone.surface1, border: tone.border },
      box: {
        warning: { background: withAlpha(semantic.warning, 0.1), border: withAlpha(semantic.warning, 0.28), text: semantic.warning },
        error: { background: withAlpha(semantic.danger, 0.1), border: withAlpha(semantic.danger, 0.28), text: semantic.danger },
      },
      status: {
        connected: semantic.success,
        connecting: semantic.warning,
        disconnected: utility.gray500,
        error: semantic.danger,
        default: tone.text3,
      },
      permission: {
        default: utility.gray500,
        acceptEdits: utility.violetStrong,
        bypass: utility.orange,
        plan: utility.violet,
        readOnly: utility.gray600,
        safeYolo: utility.pink,
      },
      permissionButton: {
        allow: { background: semantic.success, text: '#ffffff' },
        deny: { background: semantic.danger, text: '#ffffff' },
        allowAll: { background: brand.primary, text: '#ffffff' },
      },
      diff: {
        addedBackground: withAlpha(semantic.success, dark ? 0.14 : 0.1),
        addedText: semantic.success,
        removedBackground: withAlpha(semantic.danger, dark ? 0.14 : 0.1),
        removedText: semantic.danger,
      },
      userMessageBackground: tone.surface2,
      userMessageText: tone.text,
      agentMessageText: tone.text,
      syntaxKeyword: dark ? '#ff7085' : '#e0197e',
      syntaxString: dark ? '#ffeda1' : '#996b00',
      syntaxNumber: dark ? '#a1ffe0' : '#0e8746',
      syntaxComment: dark ? '#8d8d8d' : '#767676',
      syntaxFunction: dark ? '#57b3ff' : '#0039e6',
      syntaxDefault: tone.text,
      terminal: {
        background: dark ? basePalette.dark.bg : utility.gray800,
        text: '#e1e4e8',
        prompt: semantic.success,
        error: semantic.danger,
      },
    },
  };
}

function vovovazivTheme(dark: boolean): AppTheme {
  const base = classicTheme(dark);
  const n = vovovazivPalette.neutral;
  const d = vovovazivPalette.dark;
  const { brand, semantic } = vovovazivPalette;
  const tone = dark
    ? { bg: d.bg, surface1: d.surface, surface2: d.elevated, border: d.border, text: d.text, text2: d.textSecondary, text3: d.textMuted }
    : { bg: n.gray50, surface1: n.white, surface2: n.gray100, border: n.gray200, text: n.gray900, text2: n.gray600, text3: n.gray500 };
  const intent = (fg: string, lightBg: string): Intent =>
    dark ? intentOf(fg, true) : { fg, bg: lightBg, border: withAlpha(fg, 0.28) };
  const overlay = dark ? '255, 255, 255' : '0, 0, 0';
  return {
    dark,
    colors: {
      ...base.colors,
      brand: { accent: brand.teal, accent2: brand.cyan },
      semantic: { ...tone, success: semantic.success, warning: semantic.warning, danger: semantic.danger },
      surfaces: {
        canvas: tone.bg,
        sunken: dark ? d.bg : n.gray100,
        raised: tone.surface1,
        elevated: dark ? d.elevated : n.white,
      },
      borders: dark
        ? { subtle: d.borderSubtle, default: d.border, strong: d.borderStrong }
        : { subtle: n.gray100, default: n.gray200, strong: n.gray300 },
      textTiers: {
        primary: tone.text,
        secondary: tone.text2,
        muted: tone.text3,
        disabled: dark ? n.gray600 : n.gray400,
        inverse: dark ? n.gray900 : n.white,
        link: brand.blue,
        destructive: semantic.danger,
      },
      interaction: {
        hoverOverlay: `rgba(${overlay}, 0.04)`,
        pressedOverlay: `rgba(${overlay}, 0.08)`,
        selectedOverlay: withAlpha(brand.teal, dark ? 0.14 : 0.1),
        focusRing: brand.teal,
        focusRingWidth: 2,
        focusRingOffset: 2,
      },
      intent: {
        success: intent(semantic.success, semantic.successBg),
        warning: intent(semantic.warning, semantic.warningBg),
        danger: intent(semantic.danger, semantic.dangerBg),
        info: intent(semantic.info, semantic.infoBg),
      },
      scrollbar: { thumb: dark ? d.borderStrong : n.gray300, thumbHover: n.gray400, track: 'transparent' },
      text: tone.text,
      textSecondary: tone.text2,
      textLink: brand.blue,
      textDestructive: semantic.danger,
      accent: brand.teal,
      groupped: { background: dark ? d.bg : n.gray50, chevron: n.gray400, sectionTitle: tone.text3 },
      header: { background: tone.surface1, tint: tone.text },
      switch: { trackOn: brand.teal, trackOff: dark ? d.borderStrong : n.gray300, thumb: n.white },
      radio: { active: brand.teal, inactive: n.gray400, dot: n.white },
      button: {
        primary: { background: tone.text, tint: dark ? n.gray900 : n.white },
        secondary: { tint: tone.text },
      },
      input: { background: tone.surface1, text: tone.text, placeholder: tone.text3 },
      modal: { background: tone.surface1, border: dark ? d.border : n.gray200 },
      box: {
        warning: { background: dark ? withAlpha(semantic.warning, 0.14) : semantic.warningBg, border: withAlpha(semantic.warning, 0.32), text: semantic.warning },
        error: { background: dark ? withAlpha(semantic.danger, 0.14) : semantic.dangerBg, border: withAlpha(semantic.danger, 0.32), text: semantic.danger },
      },
      syntaxKeyword: dark ? '#ff7085' : '#c8174a',
      syntaxString: dark ? '#ffeda1' : '#8a6400',
    },
  };
}

/** The light and dark themes of `variant`; throws for a variant the interface does not know. */
export function getAppThemesForUiVariant(variant: string): { light: AppTheme; dark: AppTheme } {
  if (variant === 'vovovaziv') return { light: vovovazivTheme(false), dark: vovovazivTheme(true) };
  if (variant === 'classic') return { light: classicTheme(false), dark: classicTheme(true) };
  throw new Error(`[theme] Unknown uiThemeVariant: ${String(variant)}`);
}
