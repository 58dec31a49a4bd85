// The project facts the screens read for the active chat: derived from the last snapshot shown
// and the few answers the client keeps beside it (account, update status, reconciliation).

import type {
  AppSnapshot,
  ChatCapability,
  FolderStatus,
  MessageTurn,
  OwnAiUsageEntry,
  SetAsideItem,
} from './contracts/snapshot';
import { localSessionId } from './sessionIds';

export interface LocalProjectState {
  activeSessionId: string | null;
  activeChatId: string | null;
  activeFolderPath: string | null;
  capability: ChatCapability | null;
  folderStatus: FolderStatus | null;
  repairable: boolean | null;
  playable: boolean | null;
  unbuilt: boolean | null;
  directorEnabled: boolean | null;
  assetRights: unknown;
  authenticated: boolean;
  account: unknown;
  pendingSessionId: string | null;
  reconciliation: unknown;
  updateStatus: unknown;
  setAside: SetAsideItem[];
  ownAiUsage: { claude: OwnAiUsageEntry | null; chatgpt: OwnAiUsageEntry | null };
  messageTurns: Record<string, MessageTurn>;
}

export interface ProjectStateCompanions {
  account: unknown;
  pendingChatId: string | null;
  reconciliationByChatId: ReadonlyMap<string, unknown>;
  updateStatus: unknown;
}

export function deriveLocalProjectState(
  snapshot: AppSnapshot | null,
  companions: ProjectStateCompanions,
): LocalProjectState {
  const active = snapshot?.activeChat ?? null;
  const messageTurns: Record<string, MessageTurn> = {};
  for (const message of snapshot?.messages ?? []) {
    if (message.turn) messageTurns[message.id] = message.turn;
  }
  return {
    activeSessionId: active ? localSessionId(active.id) : null,
    activeChatId: active?.id ?? null,
    activeFolderPath: active?.folderPath ?? null,
    capability: snapshot?.activeChatCapability ?? null,
    folderStatus: snapshot?.activeChatFolderStatus ?? null,
    repairable: snapshot?.activeChatRepairable ?? null,
    playable: snapshot?.activeChatPlayable ?? null,
    unbuilt: snapshot?.activeChatUnbuilt ?? null,
    directorEnabled: snapshot?.activeChatDirectorEnabled ?? null,
    assetRights: snapshot?.assetRights ?? null,
    authenticated: snapshot?.authenticated ?? false,
    account: companions.account ?? null,
    pendingSessionId: companions.pendingChatId ? localSessionId(companions.pendingChatId) : null,
    reconciliation: active ? (companions.reconciliationByChatId.get(active.id) ?? null) : null,
    updateStatus: companions.updateStatus ?? null,
    setAside: snapshot?.activeChatSetAside ?? [],
    ownAiUsage: snapshot?.ownAiUsage ?? { claude: null, chatgpt: null },
    messageTurns,
  };
}
