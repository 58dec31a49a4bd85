import type { CSSProperties } from 'react';
import { highlightCode, type CodeTokenKind } from './highlight';

const COLOR_TOKEN: Partial<Record<CodeTokenKind, string>> = {
  keyword: '--ql-code-keyword',
  control: '--ql-code-control',
  type: '--ql-code-type',
  baseType: '--ql-code-base-type',
  call: '--ql-code-call',
  member: '--ql-code-member',
  symbol: '--ql-code-symbol',
  string: '--ql-code-string',
  comment: '--ql-code-comment',
  number: '--ql-code-number',
  annotation: '--ql-code-annotation',
  function: '--ql-code-function',
};

const DIFF_BAND: Partial<Record<CodeTokenKind, CSSProperties>> = {
  added: { background: 'hsl(var(--ql-success-bg))', color: 'hsl(var(--ql-success-fg))' },
  removed: { background: 'hsl(var(--ql-danger-bg))', color: 'hsl(var(--ql-danger-fg))' },
  hunk: { background: 'hsl(var(--ql-info-bg))', color: 'hsl(var(--ql-info-fg))' },
};

/** Code drawn with the highlighter's colours; diff lines as full-width bands. */
export function DesktopLocalCodeTokens({ code, language }: { code: string; language: string }) {
  const tokens = highlightCode(code, language);
  return (
    <code className="font-ql-mono" style={{ color: 'var(--ql-code-text)' }}>
      {tokens.map((token, index) => {
        if (token.kind && token.kind in DIFF_BAND) {
          return (
            <span key={index} data-kind={token.kind} className="block" style={DIFF_BAND[token.kind]}>
              {token.text}
            </span>
          );
        }
        if (token.kind === 'context') {
          return (
            <span key={index} data-kind="context" className="block">
              {token.text}
            </span>
          );
        }
        const color = token.kind ? COLOR_TOKEN[token.kind] : undefined;
        return (
          <span key={index} data-kind={token.kind} style={color ? { color: `var(${color})` } : undefined}>
            {token.text}
          </span>
        );
      })}
    </code>
  );
}
