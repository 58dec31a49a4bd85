import { afterEach, describe, expect, it, vi } from 'vitest';
import { TEXT } from '../text';
import { failureCode, isHumanText } from './code';
import { describeFailure, failureDetailsText, failureLine, refusalLine } from './describe';
import { registerFailureWording } from './wording';

const UNKNOWN = TEXT.failure.unknownDetail;
const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36';
const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36';

afterEach(() => vi.restoreAllMocks());

describe('failureCode', () => {
  it.each([
    ['project_folder_missing', 'project_folder_missing'],
    ['project_folder_name_taken: already used', 'project_folder_name_taken'],
    ['local_director_unavailable;diagnostic=x;phase=y', 'local_director_unavailable'],
    ['release_export.failed_hard something', 'release_export.failed_hard'],
    ['player_controller.gd: Parse error at line 3.', null],
    ['res_loader.tscn failed to load.', null],
    ['main_menu.gd:12 is broken', 'main_menu.gd'],
    ['Something went wrong', null],
    ['nounderscore: detail', null],
    ['Upper_case: detail', null],
    ['ab', null],
    [`a_${'b'.repeat(130)}`, null],
    ['', null],
  ])('%j → %j', (text, code) => {
    expect(failureCode(text)).toBe(code);
  });
});

describe('isHumanText', () => {
  it.each([
    ['The chat could not be renamed.', true],
    ['Could not open C:\\Users\\jo\\game.txt because it is locked', false],
    ['Share failed at \\\\server\\share\\x now', false],
    ['Cannot read /home/jo/game/project.godot right now', false],
    ['Failed\n    at foo (bundle.js:1:2)', false],
    ['missing key project_id in answer', false],
    ['Could not load player_controller.gd.', true],
    ['503', false],
  ])('%j → %s', (text, human) => {
    expect(isHumanText(text)).toBe(human);
  });
});

describe('describeFailure', () => {
  it('words a known folder code by its sentence, whatever follows the code', () => {
    const d = describeFailure(new Error('project_folder_name_taken: already used'), 'Rename');
    expect(d.title).toBe("Rename didn't work.");
    expect(d.detail).toBe('There’s already a folder with that name next to this one. Pick another name.');
    expect(d.reference).toBe('project_folder_name_taken: already used');
    expect(d.actions.map((a) => a.kind)).toEqual(['report', 'copyDetails']);
  });

  it('never shows a raw code or a path as the main text', () => {
    const coded = describeFailure('provider_http_error: 503', 'Sending the message');
    expect(coded.detail).toBe(UNKNOWN);
    expect(coded.reference).toBe('provider_http_error: 503');

    const pathText = 'Could not open C:\\Users\\jo\\game.txt because it is locked';
    const withPath = describeFailure(pathText, 'Opening the project');
    expect(withPath.detail).toBe(UNKNOWN);
    expect(withPath.reference).toBe(pathText);
  });

  it('shows human words: after a code with the code kept, or alone with no reference', () => {
    const after = describeFailure('chat_rename_refused: The chat is being used elsewhere.', 'Rename');
    expect(after.detail).toBe('The chat is being used elsewhere.');
    expect(after.reference).toBe('chat_rename_refused: The chat is being used elsewhere.');

    const alone = describeFailure(new Error('The network went away.'), 'Play');
    expect(alone.detail).toBe('The network went away.');
    expect(alone.reference).toBeNull();

    const fileSentence = describeFailure('player_controller.gd: Parse error at line 3.', 'Play');
    expect(fileSentence.detail).toBe('player_controller.gd: Parse error at line 3.');
  });

  it('keeps a programming error stack as the reference and never reads a code from it', () => {
    const error = new TypeError('project_folder_missing is not a function');
    const d = describeFailure(error, 'New chat');
    expect(d.detail).toBe(UNKNOWN);
    expect(d.reference).toBe(error.stack?.trim());
    expect(d.reference).toContain('project_folder_missing is not a function');
  });

  it('always has a title, report and copy actions, even for nothing at all', () => {
    for (const error of [undefined, null, '', {}, { message: 42 }]) {
      const d = describeFailure(error, 'Play');
      expect(d.title).toBe("Play didn't work.");
      expect(d.detail).toBe(UNKNOWN);
      expect(d.actions.slice(-2).map((a) => a.kind)).toEqual(['report', 'copyDetails']);
    }
  });

  it('names the Trash on Linux and macOS and the Recycle Bin on Windows', () => {
    const agent = vi.spyOn(navigator, 'userAgent', 'get');
    agent.mockReturnValue(LINUX_UA);
    expect(describeFailure('project_delete_trash_failed', 'Delete project').detail).toBe(
      'The folder couldn’t be moved to the Trash, so nothing was deleted.',
    );
    agent.mockReturnValue(WINDOWS_UA);
    expect(describeFailure('project_delete_trash_failed', 'Delete project').detail).toBe(
      'The folder couldn’t be moved to the Recycle Bin, so nothing was deleted.',
    );
  });

  it('asks the feature tables in order: own-key card, director, play (fixable), export', () => {
    const remove = registerFailureWording({
      ownKeyCard: (code) =>
        code === 'own_key_rejected'
          ? {
              title: 'Your key was refused',
              detail: 'Check the key.',
              link: { label: 'Open keys', url: 'https://example.com/keys' },
              connector: { label: 'Connectors', connector: 'openai' },
            }
          : null,
      directorSentence: (code) => (code === 'local_director_turn_looping' ? 'The turn kept looping.' : null),
      playFailure: (text) =>
        text.startsWith('play_main_scene_missing') ? { sentence: 'Pick a main scene.', fixable: true } : null,
      exportMessage: () => 'The export stopped.',
    });
    try {
      const card = describeFailure('own_key_rejected', 'Sending the message');
      expect(card.title).toBe('Your key was refused');
      expect(card.actions.map((a) => a.kind)).toEqual(['openUrl', 'openConnectors', 'report', 'copyDetails']);

      expect(describeFailure('local_director_turn_looping;phase=x', 'Sending the message').detail).toBe(
        'The turn kept looping.',
      );

      const play = describeFailure('play_main_scene_missing', 'Play', { domain: 'play' });
      expect(play.detail).toBe('Pick a main scene.');
      expect(play.actions[0]).toEqual({ kind: 'askQuillory', label: 'Fix with Quillory' });
      const playUnknown = describeFailure('play_weird_thing', 'Play', { domain: 'play' });
      expect(playUnknown.detail).toBe(UNKNOWN);
      expect(playUnknown.actions[0]?.kind).toBe('askQuillory');

      expect(describeFailure('anything_at_all', 'Export', { domain: 'export' }).detail).toBe('The export stopped.');
    } finally {
      remove();
    }
    expect(describeFailure('local_director_turn_looping', 'Play').detail).toBe(UNKNOWN);
  });
});

describe('one-line forms', () => {
  it('failureLine gives the detail, with the title in front of the general sentence', () => {
    expect(failureLine(describeFailure('project_folder_missing', 'Play'))).toBe(
      TEXT.failure.projectFolder.project_folder_missing,
    );
    expect(failureLine(describeFailure('weird_code', 'Play'))).toBe(`Play didn't work. ${UNKNOWN}`);
  });

  it('failureDetailsText joins title, detail and reference and drops blanks', () => {
    expect(failureDetailsText({ title: ' T ', detail: null, actions: [], reference: ' r ' })).toBe('T\nr');
  });

  it.each([
    ['share_refused: The link is already taken.', 'The link is already taken.'],
    ['share_refused', 'Sharing stopped. Error code: share_refused'],
    ['share_refused:detail', 'Sharing stopped. Error code: share_refused'],
    ['Plain words here', 'Sharing stopped.'],
  ])('refusalLine %j', (text, line) => {
    expect(refusalLine(new Error(text), 'Sharing stopped.')).toBe(line);
  });
});
