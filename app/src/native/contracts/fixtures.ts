// Well-formed native answers for tests; each test breaks one part of a copy.

export const DIGEST = 'a'.repeat(64);

export function chatRecord(id: string, overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id,
    title: `Game ${id}`,
    folderPath: `/home/user/Games/${id}`,
    createdAt: '2025-01-01T10:00:00Z',
    updatedAt: '2025-01-02T10:00:00Z',
    appServerThreadId: null,
    projectIdentity: null,
    ...overrides,
  };
}

export function messageRecord(
  id: string,
  chatId: string,
  overrides: Record<string, unknown> = {},
): Record<string, unknown> {
  return {
    id,
    chatId,
    content: `text of ${id}`,
    createdAt: '2025-01-02T10:00:00Z',
    revision: 0,
    role: 'assistant',
    ...overrides,
  };
}

export function snapshotRecord(overrides: Record<string, unknown> = {}): Record<string, unknown> {
  const chat = chatRecord('chat_1');
  return {
    schemaVersion: 1,
    version: '3.7.8',
    authenticated: true,
    chats: [chat, chatRecord('chat_2')],
    messages: [
      messageRecord('m1', 'chat_1', {
        role: 'user',
        attachments: [{ kind: 'image', displayName: 'shot.png', byteLength: 10 }],
        assetReferences: [
          {
            referenceId: `asset_${DIGEST}`,
            sha256: DIGEST,
            displayName: 'Tree',
            projectPath: 'res://art/tree.png',
            alreadyPresent: false,
          },
        ],
      }),
      messageRecord('m2', 'chat_1', {
        turn: { startedAt: '2025-01-02T10:00:00Z', settledAt: '2025-01-02T10:01:00Z', ask: true },
        tip: { headline: 'Save often', body: 'Press Ctrl+S.' },
      }),
    ],
    activeChat: chat,
    activeChatFolderStatus: 'ok',
    activeChatCapability: 'stage',
    activeChatRepairable: false,
    activeChatPlayable: true,
    activeChatUnbuilt: null,
    activeChatDirectorEnabled: true,
    hostMode: 'app-window',
    hostChatId: null,
    ...overrides,
  };
}

export const WINDOW_PROOF = {
  authority: 'x11',
  ownerPid: 4242,
  activatedPid: 4242,
  activationAuthority: 'x11_net_active_window_exact_pid',
  activationAttempts: 1,
};

export function nativeLaunchRecord(overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    mode: 'native_launch',
    status: 'running',
    pid: 4242,
    godotVersion: '4.7.2.stable.official.ed1daf0bf',
    surface: 'local_native_window',
    ownedPids: [4242, 4243],
    readiness: { kind: 'plain_run_visible_window', window: { ...WINDOW_PROOF } },
    ...overrides,
  };
}

export function webPackRecord(overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    mode: 'web_pack',
    status: 'running',
    pid: null,
    godotVersion: '4.7.2.stable.official.ed1daf0bf',
    surface: 'local_native_web_pack',
    ownedPids: [],
    webPack: { runId: 7, bytes: 1024, chunks: 2, scene: 'res://main.tscn', gameKey: 'abcdef12' },
    ...overrides,
  };
}
