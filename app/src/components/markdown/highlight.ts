// A small highlighter for the languages the director writes most: the engine's script
// language, C# and diffs. Everything else is shown as plain text.

export type CodeTokenKind =
  | 'keyword'
  | 'control'
  | 'type'
  | 'baseType'
  | 'call'
  | 'member'
  | 'symbol'
  | 'string'
  | 'comment'
  | 'number'
  | 'annotation'
  | 'function'
  | 'added'
  | 'removed'
  | 'hunk'
  | 'context';

export interface CodeToken {
  text: string;
  kind?: CodeTokenKind;
}

interface Rules {
  pattern: RegExp;
  keywords: Set<string>;
  control: Set<string>;
  baseTypes: Set<string>;
  capitalisedTypes: boolean;
  declaringWord: string | null;
}

const words = (list: string) => new Set(list.split(/\s+/).filter(Boolean));

const SCRIPT: Rules = {
  pattern: new RegExp(
    [
      '(?<comment>#[^\\n]*)',
      '(?<string>[&^]?(?:"""[\\s\\S]*?"""|\'\'\'[\\s\\S]*?\'\'\'|"(?:[^"\\\\\\n]|\\\\.)*"|\'(?:[^\'\\\\\\n]|\\\\.)*\'))',
      '(?<annotation>@[A-Za-z_]\\w*)',
      '(?<number>0x[0-9A-Fa-f_]+|0b[01_]+|\\d[\\d_]*(?:\\.[\\d_]*)?(?:[eE][+-]?\\d+)?)',
      '(?<word>[A-Za-z_]\\w*)',
    ].join('|'),
    'g',
  ),
  keywords: words(
    'class class_name extends is in as self super signal func static const enum var breakpoint preload await yield assert not and or true false null PI TAU INF NAN',
  ),
  control: words('if elif else for while match when break continue pass return'),
  baseTypes: words('int float bool void'),
  capitalisedTypes: true,
  declaringWord: 'func',
};

const CSHARP: Rules = {
  pattern: new RegExp(
    [
      '(?<comment>//[^\\n]*|/\\*[\\s\\S]*?\\*/)',
      '(?<string>[$@]{0,2}"(?:[^"\\\\]|\\\\.|"")*"|\'(?:[^\'\\\\]|\\\\.)\')',
      '(?<annotation>\\[[A-Z]\\w*(?:\\([^\\n\\]]*\\))?\\])',
      '(?<number>0[xX][0-9A-Fa-f_]+|\\d[\\d_]*(?:\\.\\d[\\d_]*)?(?:[eE][+-]?\\d+)?[fdmuUlL]?)',
      '(?<word>[A-Za-z_]\\w*)',
    ].join('|'),
    'g',
  ),
  keywords: words(
    'abstract as async await base bool break case catch class const continue default delegate do double else enum event false finally float for foreach get if in init int interface internal is long namespace new null object out override partial private protected public readonly record ref return sealed set static string struct switch this throw true try typeof uint using var virtual void while yield',
  ),
  control: words('if else for foreach while do switch case break continue return throw try catch finally goto yield default when'),
  baseTypes: new Set(),
  capitalisedTypes: false,
  declaringWord: null,
};

function rulesFor(language: string): Rules | 'diff' | null {
  const lang = language.trim().toLowerCase();
  if (lang === 'gdscript' || lang === 'gd' || lang === 'godot') return SCRIPT;
  if (lang === 'csharp' || lang === 'cs' || lang === 'c#') return CSHARP;
  if (lang === 'diff' || lang === 'patch') return 'diff';
  return null;
}

function diffTokens(code: string): CodeToken[] {
  return code.split('\n').map((line): CodeToken => {
    if (line === '') return { text: ' ', kind: 'context' };
    if (line.startsWith('@@')) return { text: line, kind: 'hunk' };
    if (line.startsWith('+') && !line.startsWith('+++')) return { text: line, kind: 'added' };
    if (line.startsWith('-') && !line.startsWith('---')) return { text: line, kind: 'removed' };
    return { text: line, kind: 'context' };
  });
}

function pushMerged(tokens: CodeToken[], token: CodeToken) {
  if (token.text === '') return;
  const last = tokens[tokens.length - 1];
  if (last && last.kind === token.kind) last.text += token.text;
  else tokens.push({ ...token });
}

function pushBetween(tokens: CodeToken[], text: string) {
  for (const run of text.match(/\s+|[^\s]+/g) ?? []) {
    pushMerged(tokens, /^\s+$/.test(run) ? { text: run } : { text: run, kind: 'symbol' });
  }
}

function classifyWord(rules: Rules, word: string, afterDeclaring: boolean, code: string, start: number, end: number): CodeTokenKind | undefined {
  if (afterDeclaring) return 'function';
  if (rules.control.has(word)) return 'control';
  if (rules.baseTypes.has(word)) return 'baseType';
  if (rules.keywords.has(word)) return 'keyword';
  if (rules.capitalisedTypes && /^[A-Z]\w*$/.test(word) && /[a-z]/.test(word)) return 'type';
  if (/^[ \t]*\(/.test(code.slice(end, end + 64))) return 'call';
  if (start > 0 && code[start - 1] === '.') return 'member';
  return undefined;
}

/** Tokens of a piece of code for the given fence language. */
export function highlightCode(code: string, language: string): CodeToken[] {
  const rules = rulesFor(language ?? '');
  if (rules === 'diff') return diffTokens(code);
  if (!rules) return code === '' ? [] : [{ text: code }];
  const tokens: CodeToken[] = [];
  const pattern = new RegExp(rules.pattern.source, 'g');
  let at = 0;
  let lastWord: string | null = null;
  for (let match = pattern.exec(code); match; match = pattern.exec(code)) {
    if (match[0] === '') {
      pattern.lastIndex += 1;
      continue;
    }
    pushBetween(tokens, code.slice(at, match.index));
    const groups = match.groups ?? {};
    const end = match.index + match[0].length;
    if (groups.word !== undefined) {
      const afterDeclaring = rules.declaringWord !== null && lastWord === rules.declaringWord;
      pushMerged(tokens, { text: match[0], kind: classifyWord(rules, match[0], afterDeclaring, code, match.index, end) });
      lastWord = match[0];
    } else {
      const kind = (['comment', 'string', 'annotation', 'number'] as const).find((k) => groups[k] !== undefined);
      pushMerged(tokens, { text: match[0], kind });
      lastWord = null;
    }
    at = end;
  }
  pushBetween(tokens, code.slice(at));
  return tokens;
}
