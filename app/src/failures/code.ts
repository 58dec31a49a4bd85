// How a failure's text is read: its code, whether it is a script's own programming error,
// and whether a piece of it is a sentence a person can read as it stands.

const PROGRAMMING_KINDS = new Set(['TypeError', 'ReferenceError', 'SyntaxError', 'RangeError']);
const CODE_TOKEN = /^[a-z][a-z0-9_.]{2,127}$/;
const ENDS_LIKE_SENTENCE = /[.!?]["'”’)\]]*$/;
const FILE_NAME =
  /^(?:res:\/\/|user:\/\/)?(?:[\w.-]+\/)*[\w.-]*[\w-]\.[A-Za-z0-9]{1,10}(?::\d+(?::\d+)?)?$/;

/** The text of any thrown value: an error's message, a text as is, "" for nothing. */
export function failureText(error: unknown): string {
  if (error == null) return '';
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object') {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string') return message;
    try {
      const json = JSON.stringify(error);
      if (typeof json === 'string') return json;
    } catch {
      // cyclic or otherwise unserialisable: fall back to the text form
    }
  }
  return String(error);
}

/** True for the script's own bugs (type, reference, syntax and range errors). */
export function isProgrammingError(error: unknown): boolean {
  if (error instanceof TypeError || error instanceof ReferenceError) return true;
  if (error instanceof SyntaxError || error instanceof RangeError) return true;
  if (error instanceof Error) return PROGRAMMING_KINDS.has(error.name);
  return false;
}

/** True when a token reads like a file name (optionally a project path with a line). */
export function looksLikeFileName(token: string): boolean {
  return FILE_NAME.test(token);
}

/** The failure code of a text, or null when it does not start with one. */
export function failureCode(text: string): string | null {
  const source = text.trim();
  const match = /^[^:;\s]*/.exec(source);
  const token = match ? match[0] : '';
  if (!CODE_TOKEN.test(token) || !token.includes('_')) return null;
  // "player_controller.gd: Parse error." is a sentence about a file, not a coded failure.
  const rest = source.slice(token.length).replace(/^[:;]/, '');
  if (/^\s/.test(rest) && ENDS_LIKE_SENTENCE.test(source) && looksLikeFileName(token)) return null;
  return token;
}

/** The text after a leading code, without the colons, semicolons and spaces that follow it. */
export function textAfterCode(text: string, code: string | null): string {
  const source = text.trim();
  if (!code || !source.startsWith(code)) return source;
  return source.slice(code.length).replace(/^[:;\s]+/, '');
}

const SNAKE_PART = /[a-z0-9]_[a-z0-9]/;
const HAS_DRIVE_PATH = /(?:^|[^A-Za-z])[A-Za-z]:[\\/]/;
const HAS_UNC_PATH = /\\\\[^\\\s]+\\/;
const HAS_UNIX_PATH = /(?:^|[\s"'(=[<])\/[\w.~-]/;
const HAS_STACK_LINE = /\n\s+at\s/;

/** True when a text reads as a sentence a person can be shown as it stands. */
export function isHumanText(text: string): boolean {
  if (!/\s/.test(text) || !/\p{L}\p{L}/u.test(text)) return false;
  if (HAS_DRIVE_PATH.test(text) || HAS_UNC_PATH.test(text)) return false;
  if (HAS_UNIX_PATH.test(text) || HAS_STACK_LINE.test(text)) return false;
  const snakeWords = text
    .split(/\s+/)
    .map((word) => word.replace(/^["'“‘(\[<]+/, '').replace(/["'”’)\]>.,;:!?]+$/, ''))
    .filter((word) => SNAKE_PART.test(word));
  if (snakeWords.length === 0) return true;
  return ENDS_LIKE_SENTENCE.test(text.trim()) && snakeWords.every(looksLikeFileName);
}
