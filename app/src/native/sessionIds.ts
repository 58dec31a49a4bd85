// Chats live in the session store under a prefixed id; native commands take the bare chat id.

export const LOCAL_SESSION_ID_PREFIX = 'local:';

export function localSessionId(chatId: string): string {
  return `${LOCAL_SESSION_ID_PREFIX}${chatId}`;
}

export function isLocalSessionId(id: string): boolean {
  return id.startsWith(LOCAL_SESSION_ID_PREFIX);
}

/** The bare chat id of a session id; an id without the prefix passes unchanged. */
export function chatIdFromSessionId(id: string): string {
  return isLocalSessionId(id) ? id.slice(LOCAL_SESSION_ID_PREFIX.length) : id;
}
