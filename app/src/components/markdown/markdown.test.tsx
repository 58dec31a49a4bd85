import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installRecordingInternals, type RecordedCall } from '../../failures/testNative';
import {
  desktopMarkdownDestinationLabel,
  desktopMarkdownOpensLink,
  godotStorePluginOf,
  pluginSearchName,
  safeDesktopMarkdownUrl,
} from './addresses';
import { splitMarkdownBlocks } from './blocks';
import { DesktopLocalFileOpenContext, DesktopLocalMarkdownLinkContext, DesktopLocalPluginLinkContext } from './contexts';
import { DesktopLocalMarkdown, DesktopLocalStreamingMarkdown, isNumberCell } from './DesktopLocalMarkdown';
import { openLinkInBrowser } from './openLink';
import { openFileLabel, openFileNamedLabel } from './openFileLabels';

describe('addresses', () => {
  it.each([
    ['https://example.com/a?b#c', 'https://example.com/a?b#c'],
    ['HTTP://example.com', 'HTTP://example.com'],
    ['mailto:jo@example.com', 'mailto:jo@example.com'],
    ['javascript:alert(1)', ''],
    ['JaVaScRiPt:alert(1)', ''],
    [' java\tscript:alert(1)', ''],
    ['java\u0000script:alert(1)', ''],
    ['\u00a0javascript:alert(1)', ''],
    ['file:///C:/Windows/system32', ''],
    ['data:text/html,<b>x</b>', ''],
    ['vbscript:msgbox', ''],
    ['quillory://open', ''],
    ['docs/readme.md', 'docs/readme.md'],
    ['/absolute/path', '/absolute/path'],
    ['#heading', '#heading'],
    ['?q=a:b', '?q=a:b'],
    [':nothing', ':nothing'],
    ['  ', ''],
  ])('safeDesktopMarkdownUrl(%j) → %j', (input, output) => {
    expect(safeDesktopMarkdownUrl(input)).toBe(output);
  });

  it.each([
    ['https://example.com/x', true],
    ['http://example.com/x', false],
    ['mailto:jo@example.com', false],
    ['https://user:pw@example.com/', false],
    ['https://user@example.com/', false],
    ['javascript:alert(1)', false],
    ['docs/readme.md', false],
  ])('desktopMarkdownOpensLink(%j) → %s', (input, opens) => {
    expect(desktopMarkdownOpensLink(input)).toBe(opens);
  });

  it('labels destinations and finds asset store pages', () => {
    expect(desktopMarkdownDestinationLabel('https://example.com')).toBe('example.com');
    expect(desktopMarkdownDestinationLabel('https://example.com/a/b?x=1#y')).toBe('example.com/a/b?x=1#y');
    expect(desktopMarkdownDestinationLabel('mailto:jo@example.com')).toBe('mailto:jo@example.com');
    expect(desktopMarkdownDestinationLabel('docs/a.md')).toBe('docs/a.md');
    expect(godotStorePluginOf('https://store-beta.godotengine.org/asset/jo/phantom-camera/')).toEqual({
      publisher: 'jo',
      slug: 'phantom-camera',
    });
    expect(godotStorePluginOf('http://store-beta.godotengine.org/asset/jo/x')).toBeNull();
    expect(godotStorePluginOf('https://store-beta.godotengine.org/asset/jo/x/extra')).toBeNull();
    expect(pluginSearchName('', 'phantom-camera__2d')).toBe('phantom camera 2d');
    expect(pluginSearchName('https://x', 'a_b')).toBe('a b');
    expect(pluginSearchName('Phantom Camera', 'x')).toBe('Phantom Camera');
  });

  it('names the editor that opens a file', () => {
    const unknown = { codeEditorName: null, engineOwn: false, editorChannel: false };
    const vsc = { codeEditorName: 'Code Editor X', engineOwn: false, editorChannel: false };
    expect(openFileLabel('res://main.tscn', 3, unknown)).toBe('Open in Godot editor (line 3)');
    expect(openFileLabel('res://player.gd', null, unknown)).toBe('Open in Script editor');
    expect(openFileLabel('res://player.gd', 12, vsc)).toBe('Open in Code Editor X (line 12)');
    expect(openFileLabel('res://main.tscn', null, vsc)).toBe('Open in Code Editor X');
    expect(openFileLabel('res://main.tscn', null, { ...vsc, editorChannel: true })).toBe('Open in Godot editor');
    expect(openFileNamedLabel('player.gd', 'res://player.gd', 2, unknown)).toBe('Open player.gd in Script editor (line 2)');
  });
});

describe('links in Markdown', () => {
  let calls: RecordedCall[];
  let remove: () => void;
  beforeEach(() => ({ calls, remove } = installRecordingInternals()));
  afterEach(() => remove());

  const renderWithOpener = (markdown: string, open = vi.fn()) => {
    render(
      <DesktopLocalMarkdownLinkContext.Provider value={open}>
        <DesktopLocalMarkdown markdown={markdown} />
      </DesktopLocalMarkdownLinkContext.Provider>,
    );
    return open;
  };

  it.each(['javascript:alert(1)', 'JAVASCRIPT:alert(1)', 'file:///etc/passwd', 'data:text/html,x'])(
    'a link to %s is inert text without a tooltip',
    (address) => {
      const open = renderWithOpener(`[click me](${address})`);
      expect(document.querySelector('a')).toBeNull();
      const text = screen.getByText('click me');
      fireEvent.pointerEnter(text.parentElement!);
      fireEvent.click(text);
      expect(open).not.toHaveBeenCalled();
      expect(document.querySelector('[data-ql-markdown-inert-link]')).not.toBeNull();
      expect(document.querySelector('[data-ql-tooltip-trigger]')).toBeNull();
    },
  );

  it('an https link opens through the opener; mailto and relative links stay inert with a tooltip', () => {
    const open = renderWithOpener('[site](https://example.com/docs) [mail](mailto:jo@example.com) [rel](docs/a.md)');
    const link = screen.getByText('site').closest('a')!;
    expect(link.textContent).toBe('site ↗');
    fireEvent.click(link);
    expect(open).toHaveBeenCalledWith('https://example.com/docs');
    for (const name of ['mail', 'rel']) {
      const inert = screen.getByText(name);
      expect(inert.closest('a')).toBeNull();
      expect(inert.closest('[data-ql-tooltip-trigger]')).not.toBeNull();
    }
  });

  it('without a link opener even https links are inert', () => {
    render(<DesktopLocalMarkdown markdown="[site](https://example.com)" />);
    expect(document.querySelector('a')).toBeNull();
  });

  it('openLinkInBrowser sends only https addresses to the open-link command', async () => {
    expect(await openLinkInBrowser('javascript:alert(1)')).toBe(false);
    expect(await openLinkInBrowser('file:///etc/passwd')).toBe(false);
    expect(await openLinkInBrowser('http://example.com')).toBe(false);
    expect(calls).toEqual([]);
    expect(await openLinkInBrowser('https://example.com/a')).toBe(true);
    expect(calls).toEqual([{ command: 'open_external_link', args: { url: 'https://example.com/a' } }]);
  });

  it('offers Install… beside asset store links inside a plugin context', () => {
    const search = vi.fn();
    render(
      <DesktopLocalPluginLinkContext.Provider value={search}>
        <DesktopLocalMarkdown markdown="[](https://store-beta.godotengine.org/asset/jo/phantom-camera)" />
      </DesktopLocalPluginLinkContext.Provider>,
    );
    fireEvent.click(screen.getByText('Install…'));
    expect(search).toHaveBeenCalledWith('phantom camera');
  });
});

describe('Markdown rendering', () => {
  it('drops raw HTML and never loads images', () => {
    render(<DesktopLocalMarkdown markdown={'<script>alert(1)</script>\n\n<b>bold</b> text ![a cat](https://x/cat.png)'} />);
    const root = document.querySelector('[data-ql-markdown]')!;
    expect(root.querySelector('script, b, img')).toBeNull();
    expect(root.textContent).toContain('a cat');
  });

  it('task boxes as text, right-aligned number cells', () => {
    render(<DesktopLocalMarkdown markdown={'- [x] done\n- [ ] todo\n\n| a | b |\n|---|---|\n| 1,234.5 ms | x1 |'} />);
    const items = [...document.querySelectorAll('li')].map((li) => li.textContent);
    expect(items).toEqual(['[x] done', '[ ] todo']);
    expect(document.querySelector('input')).toBeNull();
    const cells = document.querySelectorAll('td');
    expect(cells[0]?.hasAttribute('data-numeric')).toBe(true);
    expect(cells[1]?.hasAttribute('data-numeric')).toBe(false);
    expect(['12%', '-3', '1,000', '2.5 GB', '4x'].every(isNumberCell)).toBe(true);
    expect(['1,00', 'v2', '3 apples'].some(isNumberCell)).toBe(false);
  });

  it('folds long code blocks to 16 lines', () => {
    const code = Array.from({ length: 17 }, (_, i) => `line ${i + 1}`).join('\n');
    render(<DesktopLocalMarkdown markdown={`\`\`\`gdscript\n${code}\n\`\`\``} />);
    const pre = document.querySelector('pre')!;
    expect(pre.textContent).toContain('line 16');
    expect(pre.textContent).not.toContain('line 17');
    fireEvent.click(screen.getByText('Show all 17 lines'));
    expect(document.querySelector('pre')!.textContent).toContain('line 17');
  });

  it('colours output lines and links project paths when files can be opened', () => {
    const openFile = vi.fn();
    render(
      <DesktopLocalFileOpenContext.Provider value={openFile}>
        <DesktopLocalMarkdown markdown={'```output\n   ERROR: boom\nWARNING: meh\n   at: _ready (res://player.gd:12)\nfine\n```'} />
      </DesktopLocalFileOpenContext.Provider>,
    );
    const lines = [...document.querySelectorAll('pre code > span')];
    expect(lines.map((l) => l.getAttribute('data-tone'))).toEqual(['danger', 'warning', 'subtle', null]);
    fireEvent.click(screen.getByText('res://player.gd:12'));
    expect(openFile).toHaveBeenCalledWith('res://player.gd', 12);
  });

  it('keeps a fenced block with a blank line as one block while streaming', () => {
    expect(splitMarkdownBlocks('\n\nintro\n\n```gd\na\n\nb\n```\n\n\nend')).toEqual(['intro', '```gd\na\n\nb\n```', 'end']);
    const { rerender } = render(<DesktopLocalStreamingMarkdown markdown={'first\n\nsec'} />);
    const first = screen.getByText('first');
    act(() => rerender(<DesktopLocalStreamingMarkdown markdown={'first\n\nsecond'} />));
    expect(screen.getByText('first')).toBe(first);
    expect(screen.getByText('second')).toBeTruthy();
  });
});
