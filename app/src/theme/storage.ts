// Guarded browser storage: a missing or throwing storage (privacy modes, quota) behaves as an
// empty store, so readers get their default and writes are dropped.

function localStore(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

/** The stored text under `key`, or null when absent or unreadable. */
export function readLocal(key: string): string | null {
  try {
    return localStore()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores `value` under `key`; false when the storage refused or is missing. */
export function writeLocal(key: string, value: string): boolean {
  try {
    const store = localStore();
    if (!store) return false;
    store.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

/** Removes `key`; never throws. */
export function removeLocal(key: string): void {
  try {
    localStore()?.removeItem(key);
  } catch {
    // nothing to do: the store is unusable
  }
}
