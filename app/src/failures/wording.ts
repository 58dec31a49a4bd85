// Sentence tables that belong to feature areas (director turns, play, export, the user's own
// AI keys). Those areas register their lookups here once at start-up; describing a failure
// asks them in a fixed order and falls back to the general wording when none is registered.

export interface PlayFailureWords {
  sentence: string;
  /** True when Quillory can be asked to fix the cause. */
  fixable: boolean;
}

export interface OwnKeyCard {
  title: string;
  detail: string;
  link?: { label: string; url: string };
  connector?: { label: string; connector: string };
}

export interface FailureWordingSources {
  /** The director's sentence for a code it knows, else null. */
  directorSentence?: (code: string, text: string) => string | null;
  /** The play sentence for a failure the play area recognises, else null. */
  playFailure?: (text: string, scene: string | undefined) => PlayFailureWords | null;
  /** The export message for any failure of an export. */
  exportMessage?: (error: unknown) => string | null;
  /** The card for failures of the user's own AI keys, else null. */
  ownKeyCard?: (code: string, text: string) => OwnKeyCard | null;
}

let sources: FailureWordingSources = {};

/** Adds (or replaces) feature lookups; returns a function that removes the ones it added. */
export function registerFailureWording(added: FailureWordingSources): () => void {
  sources = { ...sources, ...added };
  return () => {
    const next: FailureWordingSources = { ...sources };
    for (const key of Object.keys(added) as (keyof FailureWordingSources)[]) {
      if (next[key] === added[key]) delete next[key];
    }
    sources = next;
  };
}

export function failureWording(): Readonly<FailureWordingSources> {
  return sources;
}

/** Calls a registered lookup; a lookup that throws counts as not knowing the failure. */
export function askWording<T>(lookup: (() => T | null | undefined) | undefined): T | null {
  if (!lookup) return null;
  try {
    return lookup() ?? null;
  } catch {
    return null;
  }
}
