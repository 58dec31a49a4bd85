import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  caughtScriptFailedRow,
  failureRowCode,
  failureRowDetail,
  failureShownRow,
  postFailureRowOnce,
  reportActionFailed,
  reportFailureShown,
  resetFailureRowsForTests,
  rowWord,
  stackComponent,
  topBundleFrame,
} from './rows';
import { installRecordingInternals, reportedRows, type RecordedCall } from './testNative';

let calls: RecordedCall[];
let remove: () => void;

beforeEach(() => {
  resetFailureRowsForTests();
  ({ calls, remove } = installRecordingInternals());
});
afterEach(() => remove());

describe('scrubbing', () => {
  it.each([
    ['Hello, World!', 64, 'hello_world'],
    ['__Already__snake__', 64, 'already_snake'],
    ['Saving the Steam page', 10, 'saving_the'],
    ['ÄÖ', 64, ''],
  ])('rowWord(%j, %i) → %j', (text, max, word) => {
    expect(rowWord(text, max)).toBe(word);
  });

  it.each([
    ['sign-in failed for jo.doe+x@mail.example.com today', 'sign-in failed for <email> today'],
    ['cannot open "My Secret Game" now', 'cannot open <quoted> now'],
    ['cannot open “My Secret Game” and ‘draft’', 'cannot open <quoted> and <quoted>'],
    ["can't open 'my level' here", "can't open <quoted> here"],
    ['open C:\\Users\\Jo Doe\\game: denied', 'open <path>: denied'],
    ['open \\\\nas\\share\\Jo\\x.txt', 'open <path>'],
    ['read (/home/jo/games/x.gd) failed', 'read (<path>) failed'],
    ['/home/jo/x.gd:12: failed', '<path>:12: failed'],
    ['see https://example.com/a/b for help', 'see https://example.com/a/b for help'],
    ['  lots \n of\t space  ', 'lots of space'],
    ['   ', undefined],
  ])('failureRowDetail(%j)', (text, detail) => {
    expect(failureRowDetail(text)).toBe(detail);
  });

  it('cuts long details to 199 characters and an ellipsis, after scrubbing', () => {
    const text = `mail jo@example.com ${'x'.repeat(300)}`;
    const detail = failureRowDetail(text) ?? '';
    expect(detail).toHaveLength(200);
    expect(detail.endsWith('…')).toBe(true);
    expect(detail.startsWith('mail <email> ')).toBe(true);
  });
});

describe('rows', () => {
  it('codes and actions of failure-shown rows', () => {
    expect(failureRowCode(new TypeError('x'))).toBe('programming_error');
    expect(failureRowCode('chat_not_found: gone')).toBe('chat_not_found');
    expect(failureRowCode(`a_${'b'.repeat(100)}`)).toBe('no_code');
    expect(failureRowCode('Just words')).toBe('no_code');

    expect(failureShownRow('chat_not_found', 'Opening the Steam page')).toEqual({
      action: 'steam_page',
      code: 'chat_not_found',
    });
    expect(failureShownRow('words only', 'Tune the Jump')).toEqual({ action: 'tune_the_jump' });
    expect(failureShownRow('x', '42 things')).toEqual({ action: 'other' });
  });

  it('finds the bundle frame and the component of a stack', () => {
    const chrome = [
      'TypeError: x is not a function',
      '    at Object.<anonymous> (quillory-app://localhost/assets/vendor.js:9:9)',
      '    at DesktopLocalApp (quillory-app://localhost/assets/index-AbC12.js:1:2345)',
    ].join('\n');
    expect(topBundleFrame(chrome)).toBe('vendor.js:9:9');
    expect(stackComponent(chrome)).toBe('DesktopLocalApp');
    const webkit = 'renderRow@http://quillory-app.localhost/assets/index.js?v=2:4:11\n@[native code]';
    expect(topBundleFrame(webkit)).toBe('index.js:4:11');
    expect(stackComponent(webkit)).toBe('renderRow');
    expect(topBundleFrame(undefined)).toBeNull();
  });

  it('reports a programming error as shown and once as a caught script failure', async () => {
    const error = new TypeError('cannot read jo@example.com');
    reportFailureShown(error, 'New chat');
    reportFailureShown(error, 'New chat');
    await Promise.resolve();
    expect(reportedRows(calls, 'desktop.failure_shown')).toEqual([{ action: 'new_chat', code: 'programming_error' }]);
    const script = reportedRows(calls, 'desktop.script_failed');
    expect(script).toHaveLength(1);
    expect(script[0]).toMatchObject({ kind: 'caught', action: 'new_chat', code: 'programming_error' });
    expect(String(script[0]?.detail)).toContain('cannot read <email>');
    expect(caughtScriptFailedRow(new TypeError(''), 'Play').detail).toMatch(/no_message$/);
  });

  it('reports action failures with the scrubbed text after the code', async () => {
    reportActionFailed('export_release___', 'release_export_failed: disk /home/jo full', { target: 'web' });
    reportActionFailed('x', 'y', {}, false);
    await Promise.resolve();
    expect(reportedRows(calls, 'desktop.action_failed')).toEqual([
      { target: 'web', action: 'export_release', code: 'release_export_failed', detail: 'disk <path> full' },
      { action: 'x', code: 'no_code' },
    ]);
  });

  it('sends each distinct row once and stops after 100 distinct rows', async () => {
    for (let i = 0; i < 101; i += 1) expect(postFailureRowOnce('desktop.failure_shown', { action: `a${i}` })).toBe(i < 100);
    expect(postFailureRowOnce('desktop.failure_shown', { action: 'a0' })).toBe(false);
    await Promise.resolve();
    expect(reportedRows(calls, 'desktop.failure_shown')).toHaveLength(100);
  });
});
