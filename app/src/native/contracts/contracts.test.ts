import { describe, expect, it } from 'vitest';
import { ContractError } from '../errors';
import { normalizeAppSnapshot, normalizeChatMessages } from './snapshot';
import { normalizePreviewStart, normalizePreviewStop } from './preview';
import {
  closeDuringTurnOf,
  editorViewOf,
  normalizeAttachments,
  normalizeCancelReceipt,
  normalizeChatDelete,
  normalizeEditorClose,
  normalizeGodotEngines,
  normalizeInspectOpenPath,
  normalizeLastOwnAi,
  normalizeOperationId,
  normalizePlayRunErrors,
  normalizeProjectCard,
  normalizeProjectDelete,
  normalizeRecentProjects,
  normalizeRestoreCount,
  normalizeSecondWindow,
  normalizeWebPlayPack,
  nonEmptyTextAnswer,
  chatSoundOf,
  pngDataUrl,
} from './answers';
import {
  normalizeClaudeCodeStatus,
  normalizeConnectorKeyStatus,
  normalizeItchioGames,
  normalizeRequiredUpdateFetch,
  normalizeSaveAccountOffer,
  normalizeSignInAttempt,
  normalizeUpdateRequirement,
} from './accounts';
import { normalizeExportOverview, normalizeSentGame, normalizeSharedLink } from './sharing';
import { DIGEST, chatRecord, messageRecord, nativeLaunchRecord, snapshotRecord, webPackRecord, WINDOW_PROOF } from './fixtures';

function codeOf(run: () => unknown): string | null {
  try {
    run();
    return null;
  } catch (failure) {
    return failure instanceof ContractError ? failure.code : `not a contract error: ${String(failure)}`;
  }
}

type Patch = (snapshot: Record<string, unknown>) => void;

function brokenSnapshot(patch: Patch): Record<string, unknown> {
  const snapshot = structuredClone(snapshotRecord());
  patch(snapshot);
  return snapshot;
}

function firstMessage(snapshot: Record<string, unknown>): Record<string, unknown> {
  return (snapshot.messages as Record<string, unknown>[])[0]!;
}

function firstReference(snapshot: Record<string, unknown>): Record<string, unknown> {
  return (firstMessage(snapshot).assetReferences as Record<string, unknown>[])[0]!;
}

describe('the application snapshot', () => {
  it('accepts a well-formed snapshot and normalises its optional parts', () => {
    const snapshot = normalizeAppSnapshot(
      snapshotRecord({
        readSteps: { chats: 3, Bad: 1, negative: -1, game: 2 },
        chatPinnedAt: { chat_1: '2025-01-03T00:00:00Z', chat_2: 'not a date' },
        chatsRunningAgents: { chat_1: 2, chat_2: 0 },
        chatHost: 'sideways',
        activeChatLiveOperationId: '',
        ownAiUsage: {
          claude: { reportedAtMs: 1, status: 'warning', windows: [{ minutes: 300, scope: 'all', usedPercent: 80, limiting: true }] },
          chatgpt: { reportedAtMs: 1, status: null, windows: [{ minutes: 'soon', scope: 'all', usedPercent: 1, limiting: false }] },
        },
      }),
    );
    expect(snapshot.activeChat?.id).toBe('chat_1');
    expect(snapshot.chats[1]).toMatchObject({ modelKey: null, reasoningEffort: null, permissionMode: null });
    expect(snapshot.messages[0]!.attachments).toEqual([{ kind: 'image', displayName: 'shot.png', byteLength: 10, sha256: null }]);
    expect(snapshot.messages[1]!.turn).toEqual({
      startedAt: '2025-01-02T10:00:00Z',
      settledAt: '2025-01-02T10:01:00Z',
      ranOn: null,
      effort: null,
      ask: true,
    });
    expect(snapshot.activeProjectRead).toBe(true);
    expect(snapshot.readSteps).toEqual({ chats: 3, game: 2 });
    expect(snapshot.chatPinnedAt).toEqual({ chat_1: Date.parse('2025-01-03T00:00:00Z') });
    expect(snapshot.chatsRunningAgents).toEqual({ chat_1: 2 });
    expect(snapshot.chatHost).toBeNull();
    expect(snapshot.activeChatLiveOperationId).toBeNull();
    expect(snapshot.ownAiUsage.claude?.windows).toHaveLength(1);
    expect(snapshot.ownAiUsage.chatgpt).toBeNull();
  });

  it('keeps a turn only with both of its times', () => {
    const snapshot = normalizeAppSnapshot(
      brokenSnapshot((s) => {
        (s.messages as Record<string, unknown>[])[1]!.turn = { startedAt: '2025-01-02T10:00:00Z' };
      }),
    );
    expect(snapshot.messages[1]!.turn).toBeNull();
  });

  it.each<[string, Patch, string]>([
    ['no schema version', (s) => delete s.schemaVersion, 'app_snapshot_contract_invalid'],
    ['schema version 0', (s) => (s.schemaVersion = 0), 'app_snapshot_contract_invalid'],
    ['an empty version', (s) => (s.version = ''), 'app_snapshot_contract_invalid'],
    ['no active chat key', (s) => delete s.activeChat, 'app_snapshot_contract_invalid'],
    ['chats not a list', (s) => (s.chats = {}), 'app_snapshot_contract_invalid'],
    ['an unknown folder status', (s) => (s.activeChatFolderStatus = 'gone'), 'app_snapshot_contract_invalid'],
    ['an unknown host mode', (s) => (s.hostMode = 'browser'), 'app_snapshot_contract_invalid'],
    ['an empty host chat id', (s) => (s.hostChatId = ''), 'app_snapshot_contract_invalid'],
    ['a playable flag as text', (s) => (s.activeChatPlayable = 'yes'), 'app_snapshot_contract_invalid'],
    [
      'a chat without a thread id key',
      (s) => delete (s.chats as Record<string, unknown>[])[1]!.appServerThreadId,
      'app_snapshot_chat_contract_invalid',
    ],
    [
      'an unknown permission mode',
      (s) => ((s.chats as Record<string, unknown>[])[1]!.permissionMode = 'root'),
      'app_snapshot_chat_contract_invalid',
    ],
    [
      'an effort level in capitals',
      (s) => ((s.chats as Record<string, unknown>[])[1]!.reasoningEffort = 'High'),
      'app_snapshot_chat_contract_invalid',
    ],
    ['a negative revision', (s) => (firstMessage(s).revision = -1), 'app_snapshot_message_contract_invalid'],
    ['an unknown role', (s) => (firstMessage(s).role = 'tool'), 'app_snapshot_message_contract_invalid'],
    [
      'attachments on a reply',
      (s) => ((s.messages as Record<string, unknown>[])[1]!.attachments = [{ kind: 'text', displayName: 'a', byteLength: 1 }]),
      'app_snapshot_message_contract_invalid',
    ],
    ['an empty attachment list', (s) => (firstMessage(s).attachments = []), 'app_snapshot_message_contract_invalid'],
    [
      'nine attachments',
      (s) => (firstMessage(s).attachments = Array.from({ length: 9 }, () => ({ kind: 'text', displayName: 'a', byteLength: 1 }))),
      'app_snapshot_message_contract_invalid',
    ],
    [
      'a reference id that is not of its digest',
      (s) => (firstReference(s).referenceId = `asset_${'b'.repeat(64)}`),
      'app_snapshot_message_contract_invalid',
    ],
    [
      'a project path that climbs out',
      (s) => (firstReference(s).projectPath = 'res://art/../secret.png'),
      'app_snapshot_message_contract_invalid',
    ],
    [
      'a project path with a backslash',
      (s) => (firstReference(s).projectPath = 'res://art\\tree.png'),
      'app_snapshot_message_contract_invalid',
    ],
    [
      'a repeated project path',
      (s) => {
        const message = firstMessage(s);
        const copy = { ...firstReference(s), referenceId: `asset_${'c'.repeat(64)}`, sha256: 'c'.repeat(64) };
        message.assetReferences = [...(message.assetReferences as unknown[]), copy];
      },
      'app_snapshot_message_contract_invalid',
    ],
    ['an active chat that is not listed', (s) => (s.chats = [chatRecord('chat_2')]), 'app_snapshot_relationship_invalid'],
    [
      'a message of another chat',
      (s) => (s.messages = [messageRecord('m9', 'chat_2')]),
      'app_snapshot_relationship_invalid',
    ],
    ['messages without an active chat', (s) => (s.activeChat = null), 'app_snapshot_relationship_invalid'],
  ])('fails for %s', (_, patch, code) => {
    expect(codeOf(() => normalizeAppSnapshot(brokenSnapshot(patch)))).toBe(code);
  });

  it('checks that chat messages belong to the asked chat', () => {
    expect(normalizeChatMessages([messageRecord('m1', 'chat_1')], 'chat_1')).toHaveLength(1);
    expect(codeOf(() => normalizeChatMessages([messageRecord('m1', 'chat_2')], 'chat_1'))).toBe('chat_messages_invalid');
    expect(codeOf(() => normalizeChatMessages({}, 'chat_1'))).toBe('chat_messages_invalid');
  });
});

describe('the preview start record', () => {
  const stageReadback = {
    stageReadback: {
      schemaVersion: 'stage.localNativePreviewReadback.v1',
      populationTargetCount: 0,
      interactive: true,
      inputSource: 'keyboard',
      playerBefore: [0, 0, 0],
      playerAfter: [0, 1, 0],
    },
    window: { ...WINDOW_PROOF },
  };
  const sceneProbe = {
    schemaVersion: 'quillory.nativeSceneProbe.v2',
    nonce: 'n1',
    scenePath: 'res://main.tscn',
    sceneSha256: DIGEST,
    loaded: true,
    instantiated: true,
  };

  it.each([
    ['a plain native launch', nativeLaunchRecord()],
    [
      'a scene launch with its probe',
      nativeLaunchRecord({ readiness: { kind: 'native_scene_loaded_visible_window', window: { ...WINDOW_PROOF }, sceneProbe } }),
    ],
    [
      'a scene launch without a probe',
      nativeLaunchRecord({ readiness: { kind: 'native_scene_loaded_visible_window', window: { ...WINDOW_PROOF }, sceneProbe: null } }),
    ],
    ['a stage readback', nativeLaunchRecord({ mode: 'stage_readback', readiness: stageReadback })],
    ['a web pack', webPackRecord()],
  ])('accepts %s', (_, record) => {
    expect(normalizePreviewStart(record)).toBe(record);
  });

  it.each([
    ['another engine build', nativeLaunchRecord({ godotVersion: '4.7.2.stable.official.ed1daf0bF' })],
    ['the pid missing from the owned processes', nativeLaunchRecord({ ownedPids: [4243] })],
    ['pid 1', nativeLaunchRecord({ pid: 1, ownedPids: [1] })],
    ['another window owner', nativeLaunchRecord({ readiness: { kind: 'plain_run_visible_window', window: { ...WINDOW_PROOF, ownerPid: 7 } } })],
    [
      'an unknown activation authority',
      nativeLaunchRecord({
        readiness: { kind: 'plain_run_visible_window', window: { ...WINDOW_PROOF, activationAuthority: 'guess' } },
      }),
    ],
    ['a surface of another form', nativeLaunchRecord({ surface: 'local_native__window' })],
    ['a surface too long', nativeLaunchRecord({ surface: `local_native_${'a'.repeat(160)}` })],
    [
      'a player that did not move',
      nativeLaunchRecord({
        mode: 'stage_readback',
        readiness: { ...stageReadback, stageReadback: { ...stageReadback.stageReadback, playerAfter: [0, 0, 0] } },
      }),
    ],
    [
      'a probe that did not instantiate',
      nativeLaunchRecord({
        readiness: {
          kind: 'native_scene_loaded_visible_window',
          window: { ...WINDOW_PROOF },
          sceneProbe: { ...sceneProbe, instantiated: false },
        },
      }),
    ],
    ['a web pack with owned processes', webPackRecord({ ownedPids: [4242] })],
    ['a game key in capitals', webPackRecord({ webPack: { runId: 7, bytes: 1, chunks: 1, scene: null, gameKey: 'ABCDEF12' } })],
    ['a stopped game', nativeLaunchRecord({ status: 'stopped' })],
  ])('fails for %s', (_, record) => {
    expect(codeOf(() => normalizePreviewStart(record))).toBe('preview_start_contract_invalid');
  });
});

const OPERATION = '0f8fad5b-d9cb-469f-a165-70867728950e';

// [answer check, a good answer, the value it gives (undefined: not compared), a wrong answer, its code]
const CHECKED: [string, (value: unknown) => unknown, unknown, unknown, unknown, string][] = [
  ['operation id', normalizeOperationId, OPERATION, OPERATION, OPERATION.toUpperCase(), 'director_operation_id_invalid'],
  [
    'operation id of version 1',
    normalizeOperationId,
    OPERATION,
    OPERATION,
    'c232ab00-9414-11ec-b3c8-9f6bdeced846',
    'director_operation_id_invalid',
  ],
  [
    'cancel receipt',
    (value) => normalizeCancelReceipt(value, OPERATION),
    { operationId: OPERATION, state: 'cancelled' },
    { operationId: OPERATION, state: 'cancelled' },
    { operationId: 'other', state: 'cancelled' },
    'director_cancel_contract_invalid',
  ],
  [
    'chat delete receipt',
    (value) => normalizeChatDelete(value, ['chat_1', 'chat_2']),
    { schemaVersion: 'quillory.localChatDelete.v1', deletedChatIds: ['chat_1', 'chat_2'], historyCleanup: 'pending' },
    undefined,
    { schemaVersion: 'quillory.localChatDelete.v1', deletedChatIds: ['chat_2', 'chat_1'], historyCleanup: 'pending' },
    'chat_delete_contract_invalid',
  ],
  [
    'project delete receipt',
    normalizeProjectDelete,
    { schemaVersion: 'quillory.projectDelete.v1', deletedChatIds: [] },
    undefined,
    { schemaVersion: 'quillory.projectDelete.v2', deletedChatIds: [] },
    'project_delete_contract_invalid',
  ],
  [
    'unpacked folder',
    (value) => nonEmptyTextAnswer(value, 'unpack_project_zip_contract_invalid'),
    '/games/a',
    '/games/a',
    '',
    'unpack_project_zip_contract_invalid',
  ],
  [
    'preview stop',
    normalizePreviewStop,
    { stopped: true, reapedPids: [4242], ownedPids: [] },
    { stopped: true, reapedPids: [4242], ownedPids: [] },
    { stopped: true, reapedPids: [4242], ownedPids: [4243] },
    'preview_stop_contract_invalid',
  ],
  [
    'restore checkpoint',
    normalizeRestoreCount,
    { restored: ['a', 'b'], removed: ['c'] },
    3,
    { restored: 2, removed: [] },
    'restore_checkpoint_contract_invalid',
  ],
  [
    'play run errors',
    normalizePlayRunErrors,
    { schemaVersion: 'quillory.playRunErrors.v1', errors: ['boom'], count: 3, gameErrors: 1 },
    undefined,
    { schemaVersion: 'quillory.playRunErrors.v1', errors: ['boom', 'bang'], count: 1, gameErrors: 1 },
    'play_run_errors_contract_invalid',
  ],
  [
    'web play piece',
    (value) => normalizeWebPlayPack(value, 7, 0),
    { runId: 7, index: 0, base64: 'AQID' },
    new Uint8Array([1, 2, 3]),
    { runId: 7, index: 1, base64: 'AQID' },
    'web_play_pack_contract_invalid',
  ],
  [
    'engines',
    normalizeGodotEngines,
    [{ path: '/opt/godot', version: '4.7.2', source: 'bundled', major: 4, minor: '7' }],
    undefined,
    [{ path: '/opt/godot', version: '4.7.2', source: 'downloaded' }],
    'godot_engines_contract_invalid',
  ],
  [
    'recent projects',
    normalizeRecentProjects,
    [{ folderPath: '/g', name: '  ', favorite: true, lastEditedMs: 5 }],
    [{ folderPath: '/g', name: null, favorite: true, lastEditedMs: 5 }],
    [{ folderPath: '', name: 'x' }],
    'godot_recent_projects_contract_invalid',
  ],
  [
    'open path',
    normalizeInspectOpenPath,
    { kind: 'project-file', folderPath: '/g' },
    undefined,
    { kind: 'zip', zipPath: '/g.zip' },
    'inspect_open_path_contract_invalid',
  ],
  [
    'editor close',
    normalizeEditorClose,
    { closed: false, reason: 'crashed', unsaved: ['a.tscn', 3] },
    { closed: false, reason: 'unanswered', unsaved: ['a.tscn'] },
    { closed: 'no' },
    'close_editor_host_contract_invalid',
  ],
  [
    'second window',
    normalizeSecondWindow,
    { running: true, pid: 1 },
    { running: true, pid: null },
    { pid: 5 },
    'second_window_status_contract_invalid',
  ],
  [
    'project card',
    normalizeProjectCard,
    { name: 'A', icon: 'data:text/html;base64,AA==', lastEditedMs: 'x' },
    { name: 'A', icon: null, engineSeries: null, lastEditedMs: null },
    'card',
    'read_project_card_contract_invalid',
  ],
  [
    'thumbnail',
    (value) => pngDataUrl(value, 'read_project_thumbnail_contract_invalid'),
    'data:image/png;base64,iVBORw0K',
    'data:image/png;base64,iVBORw0K',
    'data:image/jpeg;base64,AAAA',
    'read_project_thumbnail_contract_invalid',
  ],
  ['chat sound', chatSoundOf, null, null, 'data:audio/flac;base64,AAAA', 'read_chat_sound_contract_invalid'],
  ['last own AI', normalizeLastOwnAi, 'chatgpt-5', 'chatgpt-5', 'gemini', 'last_own_ai_contract_invalid'],
  [
    'attachments',
    normalizeAttachments,
    [{ path: '/t/a.png', kind: 'image', displayName: 'a.png', byteLength: 0 }],
    undefined,
    [{ path: '', kind: 'image', displayName: 'a.png', byteLength: 0 }],
    'picked_attachments_contract_invalid',
  ],
  [
    'Claude Code status',
    normalizeClaudeCodeStatus,
    { installed: false, signedIn: true, installGuideUrl: 'http://example.com', update: { latest: '2' } },
    undefined,
    { installed: 'yes' },
    'claude_code_status_contract_invalid',
  ],
  [
    'connector key',
    normalizeConnectorKeyStatus,
    { connected: true, last4: '12345', note: 'key_refused' },
    { connected: true, last4: null, note: 'key_refused', account: null },
    {},
    'connector_key_status_contract_invalid',
  ],
  [
    'itch.io games',
    normalizeItchioGames,
    [{ id: 3, url: 'https://me.itch.io/a', title: ' ' }, { id: 'x', url: 'https://me.itch.io/b' }],
    [{ id: 3, url: 'https://me.itch.io/a', title: 'https://me.itch.io/a', classification: 'game', published: false }],
    { games: [] },
    'itchio_games_contract_invalid',
  ],
  [
    'sign-in attempt',
    normalizeSignInAttempt,
    { phase: 'awaitingBrowser', attemptId: 'a1' },
    undefined,
    { phase: 'waiting', attemptId: 'a1' },
    'account_sign_in_attempt_contract_invalid',
  ],
  ['save-account offer', normalizeSaveAccountOffer, 'offer', 'offer', 'maybe', 'save_account_offer_contract_invalid'],
  [
    'shared link',
    normalizeSharedLink,
    null,
    null,
    { linkId: 'l', playUrl: 'https://p', changed: 'no' },
    'shared_link_contract_invalid',
  ],
  [
    'sent game',
    normalizeSentGame,
    { id: 'p1', playUrl: 'https://play/p1', testerCap: 0 },
    undefined,
    { id: '', playUrl: 'https://play/p1' },
    'send_this_game_contract_invalid',
  ],
  [
    'export overview',
    normalizeExportOverview,
    {
      targets: Object.fromEntries(
        ['windows_x86_64', 'macos', 'linux_x86_64', 'web'].map((key) => [key, { presets: [], chosen: null, plan: { folder: null, reasons: [] } }]),
      ),
      rightsAcknowledged: false,
      held: null,
    },
    undefined,
    { targets: { web: { presets: [], chosen: null, plan: { folder: null, reasons: [] } } } },
    'export_overview_contract_invalid',
  ],
  [
    'update requirement',
    normalizeUpdateRequirement,
    { runningVersion: '3.7.8', minimumSupported: '3.0.0', required: false, overridden: false },
    undefined,
    { runningVersion: '3.7.8', minimumSupported: '3.0.0', required: 'no', overridden: false },
    'update_requirement_answer_invalid',
  ],
  [
    'required update download',
    normalizeRequiredUpdateFetch,
    { state: 'unavailable', reason: 'offline' },
    { state: 'unavailable', totalBytes: null, fetchedBytes: null, reason: 'offline' },
    { state: 'fetching', totalBytes: 10 },
    'required_update_fetch_answer_invalid',
  ],
];

describe('checked answers', () => {
  it.each(CHECKED)('%s: a good answer passes', (_, check, good, expected) => {
    const value = check(good);
    if (expected !== undefined) expect(value).toEqual(expected);
  });

  it.each(CHECKED)('%s: a wrong answer fails with its code', (_, check, _good, _expected, bad, code) => {
    expect(codeOf(() => check(bad))).toBe(code);
  });

  it('keeps the contract code as the text before the first colon', () => {
    const failure = (() => {
      try {
        normalizeAppSnapshot({});
      } catch (error) {
        return error as Error;
      }
      return null;
    })();
    expect(failure?.message.split(':')[0]).toBe('app_snapshot_contract_invalid');
  });

  it.each([
    [editorViewOf, 'simple', 'simple'],
    [editorViewOf, 'expert', 'beginner'],
    [closeDuringTurnOf, 'quit', 'quit'],
    [closeDuringTurnOf, null, 'ask'],
  ] as const)('coerces settings (%#)', (coerce, answer, expected) => {
    expect(coerce(answer)).toBe(expected);
  });

  it('gives Claude Code facts only when it is installed', () => {
    const status = normalizeClaudeCodeStatus({
      installed: false,
      signedIn: true,
      installGuideUrl: 'http://example.com',
      update: { latest: '2' },
      models: [{ id: 'opus', label: '' }, { label: 'no id' }],
    });
    expect(status).toMatchObject({ signedIn: false, installGuideUrl: null, update: null });
    expect(status.models).toEqual([
      { id: 'opus', label: 'opus', isDefault: false, description: null, effortLevels: [], resolvedModel: null },
    ]);
  });
});
