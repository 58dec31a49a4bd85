import { describe, expect, it } from 'vitest';
import { normalizeAppSnapshot } from './snapshot';
import noChats from './goldens/app_snapshot_no_chats.json';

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
});
