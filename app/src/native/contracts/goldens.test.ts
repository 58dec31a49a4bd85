import { describe, expect, it } from 'vitest';
import { normalizeAppSnapshot } from './snapshot';
import noChats from './goldens/app_snapshot_no_chats.json';
import oneChat from './goldens/app_snapshot_one_chat.json';

// The native side's own encoding of a snapshot, compared byte for byte by its tests: the
// interface must read it as it is.
describe('the native snapshot goldens', () => {
  it('reads the snapshot without chats', () => {
    const snapshot = normalizeAppSnapshot(noChats);
    expect(snapshot.chats).toEqual([]);
    expect(snapshot.activeChat).toBeNull();
    expect(snapshot.hostMode).toBe('app-window');
    expect(snapshot.readSteps).toEqual({ chats: 0, turns: 0 });
    expect(snapshot.ownAiUsage).toEqual({ claude: null, chatgpt: null });
  });

  it('reads a chat whose optional values are all null, with its message and side maps', () => {
    const snapshot = normalizeAppSnapshot(oneChat);
    expect(snapshot.activeChat).toMatchObject({ id: 'chat_1', appServerThreadId: null, permissionMode: null });
    expect(snapshot.messages).toHaveLength(1);
    expect(snapshot.messages[0]).toMatchObject({ attachments: null, turn: null, note: null });
    expect(snapshot.activeChatFolderStatus).toBe('missing');
    expect(snapshot.activeChatSetAside).toEqual([
      { kind: 'asset_import', code: 'local_asset_recovery_failed', at: '2026-01-01T00:00:00+00:00', family: null },
    ]);
    expect(snapshot.chatsRunningAgents).toEqual({ chat_1: 2 });
    expect(snapshot.chatLastAskedAt.chat_1).toBe(Date.parse('2026-01-01T00:00:01+00:00'));
    expect(snapshot.agentOverwrites).toEqual({ chat_1: { call_1: [{ path: 'res://a.gd', heldBy: 'Builder' }] } });
  });
});
