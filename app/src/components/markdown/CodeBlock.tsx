// A fenced code block: header with language, file, Open and Copy; long blocks folded to 16
// lines; output blocks coloured line by line with project paths as editor links.
import { useContext, useRef, useState, type ReactNode } from 'react';
import { copyText } from '../../failures/clipboard';
import { TEXT } from '../../text';
import { QlButton } from '../QlButton';
import { QlContextMenu, QlMenuItem } from '../QlMenu';
import { useAcknowledge } from '../useAcknowledge';
import { openFileLabel, openFileNamedLabel } from './openFileLabels';
import { DesktopLocalFileOpenContext } from './contexts';
import { DesktopLocalCodeTokens } from './DesktopLocalCodeTokens';
import { ProjectPathLink } from './ProjectPathLink';

export const CODE_BLOCK_FOLD_LINES = 16;

/** The file named in a fence's further words: a path with an extension and an optional line. */
export function fenceFile(meta: string | null | undefined): string | null {
  for (const word of (meta ?? '').split(/\s+/)) {
    if (/^[\w./:-]*\.[A-Za-z0-9]+(?::\d+)?$/.test(word)) return word;
  }
  return null;
}

/** A fence's file as a project path and line, or null when it is not a project file. */
export function fenceProjectPath(file: string): { path: string; line: number | null } {
  const match = /^(.*?)(?::(\d+))?$/.exec(file)!;
  let path = match[1]!;
  if (!path.startsWith('res://')) path = `res://${path.replace(/^\.\//, '').replace(/^\//, '')}`;
  return { path, line: match[2] ? Number(match[2]) : null };
}

function outputLineTone(line: string): 'danger' | 'warning' | 'subtle' | null {
  if (/^\s*(SCRIPT ERROR|USER ERROR|ERROR|Parse Error)/i.test(line)) return 'danger';
  if (/^\s*(USER WARNING|WARNING)/i.test(line)) return 'warning';
  if (/^\s*at: /.test(line)) return 'subtle';
  return null;
}

const TONE_COLOR = {
  danger: 'hsl(var(--ql-danger-fg))',
  warning: 'hsl(var(--ql-warning-fg))',
  subtle: 'hsl(var(--ql-text-3))',
} as const;

const RES_PATH = /res:\/\/[^\s:"'()]+(?::\d+)?/g;

function OutputLines({ code }: { code: string }) {
  const canOpen = useContext(DesktopLocalFileOpenContext) !== null;
  return (
    <code className="font-ql-mono">
      {code.split('\n').map((line, index) => {
        const tone = outputLineTone(line);
        const parts: ReactNode[] = [];
        let at = 0;
        if (canOpen) {
          for (const match of line.matchAll(RES_PATH)) {
            parts.push(line.slice(at, match.index));
            parts.push(<ProjectPathLink key={match.index} text={match[0]} />);
            at = match.index! + match[0].length;
          }
        }
        parts.push(line.slice(at));
        return (
          <span key={index} data-tone={tone ?? undefined} className="block" style={tone ? { color: TONE_COLOR[tone] } : undefined}>
            {parts}
            {line === '' ? ' ' : null}
          </span>
        );
      })}
    </code>
  );
}

export interface CodeBlockProps {
  code: string;
  language: string;
  meta?: string | null;
}

export function CodeBlock({ code, language, meta }: CodeBlockProps) {
  const openFile = useContext(DesktopLocalFileOpenContext);
  const [expanded, setExpanded] = useState(false);
  const [copied, acknowledge] = useAcknowledge();
  const blockRef = useRef<HTMLDivElement>(null);
  const [hasSelection, setHasSelection] = useState(false);
  const text = code.replace(/\n$/, '');
  const lines = text.split('\n');
  const folded = !expanded && lines.length > CODE_BLOCK_FOLD_LINES;
  const shown = folded ? lines.slice(0, CODE_BLOCK_FOLD_LINES).join('\n') : text;
  const file = fenceFile(meta);
  const project = file ? fenceProjectPath(file) : null;
  const strings = TEXT.desktopLocal.markdown;

  const copy = (value: string) => {
    void copyText(value).then((ok) => {
      if (ok) acknowledge();
    });
  };
  const selectionInside = () => {
    const selection = typeof window === 'undefined' ? null : window.getSelection();
    const block = blockRef.current;
    if (!selection || selection.isCollapsed || !block || !selection.anchorNode) return '';
    return block.contains(selection.anchorNode) ? selection.toString() : '';
  };

  return (
    <QlContextMenu
      label={strings.codeBlockActions}
      onOpen={() => setHasSelection(selectionInside() !== '')}
      menu={
        <>
          {hasSelection ? (
            <QlMenuItem shortcut={strings.copySelectionShortcut} onSelect={() => copy(selectionInside())}>
              {strings.copySelection}
            </QlMenuItem>
          ) : null}
          <QlMenuItem onSelect={() => copy(text)}>{strings.copyCode}</QlMenuItem>
        </>
      }
    >
      <div
        ref={blockRef}
        data-ql-code-block=""
        data-language={language || undefined}
        className="my-2 max-w-full overflow-hidden rounded-ql-md border border-ql-border"
        style={{ background: 'var(--ql-code-bg)' }}
      >
        <div className="flex items-center gap-2 border-b border-ql-hairline px-3 py-1 text-ql-micro text-ql-text-3">
          <span>{language === 'output' ? strings.output : language || strings.code}</span>
          {file ? <span className="font-ql-mono truncate">{file}</span> : null}
          <span className="ml-auto flex items-center gap-1">
            {project && openFile ? (
              <QlButton
                size="sm"
                variant="ghost"
                tooltip={openFileLabel(project.path, project.line)}
                aria-label={openFileNamedLabel(file!, project.path, project.line)}
                onClick={() => openFile(project.path, project.line)}
              >
                {strings.open}
              </QlButton>
            ) : null}
            <QlButton size="sm" variant="ghost" onClick={() => copy(text)}>
              {copied ? TEXT.common.copied : TEXT.common.copy}
            </QlButton>
          </span>
        </div>
        <pre className="overflow-x-auto px-3 py-2 text-ql-meta">
          {language === 'output' ? <OutputLines code={shown} /> : <DesktopLocalCodeTokens code={shown} language={language} />}
        </pre>
        {folded ? (
          <div className="border-t border-ql-hairline px-3 py-1">
            <QlButton size="sm" variant="link" onClick={() => setExpanded(true)}>
              {strings.showAllLines(lines.length)}
            </QlButton>
          </div>
        ) : null}
      </div>
    </QlContextMenu>
  );
}
