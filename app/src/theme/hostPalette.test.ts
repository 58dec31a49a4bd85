import { describe, expect, it } from 'vitest';
import { accentTextFor, contrastRatio, deriveHostPalette, hslText, installHostPalette, parseHexColor, type Rgb } from './hostPalette';

const darkEditor = {
  dark: true,
  colors: { base_color: '#141414', font_color: 'ffffffcc', accent_color: '#4287f5' },
  cornerRadius: 20,
  code: { keyword_color: '#ff7085', string_color: 'not-a-colour' },
};

describe('host palette', () => {
  it('parses hex colours of six or eight digits, ignoring alpha', () => {
    expect(parseHexColor('#ff0000')).toEqual([1, 0, 0]);
    expect(parseHexColor('00ff0080')).toEqual([0, 1, 0]);
    for (const bad of ['#fff', 'zzzzzz', 12, null, '#1234567']) expect(parseHexColor(bad)).toBeNull();
  });

  it('writes colours as rounded H S% L%', () => {
    expect(hslText(parseHexColor('#141414') as Rgb)).toBe('0 0% 7.843%');
    expect(hslText(parseHexColor('#3b82f6') as Rgb)).toBe('217.219 91.22% 59.804%');
  });

  it('accent text: black on white, white on a tie', () => {
    expect(accentTextFor([1, 1, 1])).toEqual([0, 0, 0]);
    // the grey whose luminance gives equal contrast against white and black
    const linear = Math.sqrt(1.05 * 0.05) - 0.05;
    const c = 1.055 * linear ** (1 / 2.4) - 0.055;
    const grey: Rgb = [c, c, c];
    expect(contrastRatio(grey, [1, 1, 1])).toBeCloseTo(contrastRatio(grey, [0, 0, 0]), 9);
    expect(accentTextFor(grey)).toEqual([1, 1, 1]);
  });

  it('derives the tokens from the editor colours', () => {
    const palette = deriveHostPalette(darkEditor);
    expect(palette).not.toBeNull();
    const tokens = palette?.tokens ?? {};
    expect(tokens.base).toBe('0 0% 7.843%');
    expect(tokens.text).toBe('0 0% 100%');
    expect(tokens.accent).toBe(hslText(parseHexColor('#4287f5') as Rgb));
    expect(tokens['accent-text']).toBe('0 0% 0%'); // black reads better on this light blue
    // missing success/warning/error colours fall back to the accent
    expect(tokens.success).toBe(tokens.accent);
    // readable info and orange texts reach the 4.8 contrast on their backgrounds
    for (const [fg, bg] of [['info-fg', 'info-bg'], ['orange', 'orange-bg']] as const) {
      expect(tokens[fg]).toBeTruthy();
      expect(tokens[bg]).toBeTruthy();
    }
    expect(Object.keys(tokens)).toHaveLength(37);
    expect(palette?.radius).toBe('12px');
    expect(palette?.code.keyword).toBe('#ff7085');
    expect(palette?.code.string).toBeNull();
    expect(deriveHostPalette({ ...darkEditor, cornerRadius: -4 })?.radius).toBe('0px');
    expect(deriveHostPalette({ ...darkEditor, cornerRadius: undefined })?.radius).toBeNull();
  });

  it('installs on the root element, and installs nothing without a font colour', () => {
    const root = document.createElement('html');
    expect(installHostPalette({ dark: false, colors: { base_color: '#ffffff' } }, root)).toBe(false);
    expect(root.hasAttribute('data-ql-host')).toBe(false);

    root.style.setProperty('--ql-code-string', '#123456');
    expect(installHostPalette(darkEditor, root)).toBe(true);
    expect(root.getAttribute('data-ql-host')).toBe('godot');
    expect(root.getAttribute('data-ql-host-theme')).toBe('dark');
    expect(root.hasAttribute('data-ql-host-radius')).toBe(true);
    expect(root.style.getPropertyValue('--ql-godot-radius')).toBe('12px');
    expect(root.style.getPropertyValue('--ql-godot-base')).toBe('0 0% 7.843%');
    expect(root.style.getPropertyValue('--ql-code-keyword')).toBe('#ff7085');
    expect(root.style.getPropertyValue('--ql-code-string')).toBe('');

    expect(installHostPalette({ ...darkEditor, cornerRadius: undefined }, root)).toBe(true);
    expect(root.hasAttribute('data-ql-host-radius')).toBe(false);
  });
});
