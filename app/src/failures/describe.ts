// Turns any failure into what the user reads: a title naming the action, a detail sentence,
// the actions offered and the raw reference shown under Details.
import { TEXT } from '../text';
import { copyText } from './clipboard';
import {
  failureCode,
  failureText,
  isHumanText,
  isProgrammingError,
  textAfterCode,
} from './code';
import { hostNamesTrash } from './host';
import { askWording, failureWording } from './wording';

export type FailureAction =
  | { kind: 'report'; label: string }
  | { kind: 'copyDetails'; label: string }
  | { kind: 'askQuillory'; label: string }
  | { kind: 'openUrl'; label: string; url: string }
  | { kind: 'openConnectors'; label: string; connector: string };

export interface FailureDescription {
  title: string;
  detail: string | null;
  actions: FailureAction[];
  /** The raw text (or stack) shown under Details and copied. */
  reference: string | null;
}

export type FailureDomain = 'export' | 'play';

export interface DescribeOptions {
  domain?: FailureDomain;
  scene?: string;
}

const EXPORT_CODE_PREFIXES = ['release_export_', 'export_template_fetch_'];

/** The sentence this system keeps for a code, asking the feature tables in their order. */
export function knownFailureSentence(code: string, text: string): string | null {
  const sources = failureWording();
  const director = askWording(() => sources.directorSentence?.(code, text));
  if (director) return director;
  if (hostNamesTrash()) {
    const trash = TEXT.failure.projectFolderTrash[code];
    if (trash) return trash;
  }
  const folder = TEXT.failure.projectFolder[code];
  if (folder) return folder;
  const play = askWording(() => sources.playFailure?.(text, undefined));
  if (play?.sentence) return play.sentence;
  if (EXPORT_CODE_PREFIXES.some((prefix) => code.startsWith(prefix))) {
    const exported = askWording(() => sources.exportMessage?.(text));
    if (exported) return exported;
  }
  return null;
}

function referenceOf(error: unknown, text: string, programming: boolean): string | null {
  if (programming && error instanceof Error && error.stack) {
    const stack = error.stack.trim();
    return text && !stack.includes(text) ? `${text}\n${stack}` : stack;
  }
  return text || null;
}

function closingActions(): FailureAction[] {
  return [
    { kind: 'report', label: TEXT.failure.report },
    { kind: 'copyDetails', label: TEXT.failure.copyDetails },
  ];
}

/** Describes a failure of the action named by `actionLabel`; never throws. */
export function describeFailure(
  error: unknown,
  actionLabel: string,
  options: DescribeOptions = {},
): FailureDescription {
  const text = failureText(error).trim();
  const programming = isProgrammingError(error);
  let reference = referenceOf(error, text, programming);
  const code = programming ? null : failureCode(text);
  const title = TEXT.failure.didntWork(actionLabel);
  const sources = failureWording();
  const askQuillory: FailureAction = { kind: 'askQuillory', label: TEXT.failure.askQuillory };

  if (code) {
    const card = askWording(() => sources.ownKeyCard?.(code, text));
    if (card) {
      const lead: FailureAction[] = [];
      if (card.link) lead.push({ kind: 'openUrl', label: card.link.label, url: card.link.url });
      if (card.connector) {
        lead.push({
          kind: 'openConnectors',
          label: card.connector.label,
          connector: card.connector.connector,
        });
      }
      return { title: card.title, detail: card.detail, actions: [...lead, ...closingActions()], reference };
    }
  }

  if (options.domain === 'export') {
    const message = askWording(() => sources.exportMessage?.(error));
    if (message) return { title, detail: message, actions: closingActions(), reference };
  }

  if (options.domain === 'play') {
    const play = askWording(() => sources.playFailure?.(text, options.scene));
    if (play?.sentence) {
      const lead = play.fixable ? [askQuillory] : [];
      return { title, detail: play.sentence, actions: [...lead, ...closingActions()], reference };
    }
  }

  const lead = options.domain === 'play' ? [askQuillory] : [];
  let detail: string | null = null;
  if (!programming) {
    if (code) {
      const known = knownFailureSentence(code, text);
      const rest = textAfterCode(text, code);
      if (known) detail = known;
      else if (rest && isHumanText(rest)) detail = rest;
    } else if (text && isHumanText(text)) {
      detail = text;
      reference = null;
    }
  }
  return {
    title,
    detail: detail ?? TEXT.failure.unknownDetail,
    actions: [...lead, ...closingActions()],
    reference,
  };
}

/** One line for places with room for a single sentence. */
export function failureLine(description: FailureDescription): string {
  const { title, detail } = description;
  if (!detail) return title;
  return detail === TEXT.failure.unknownDetail ? `${title} ${detail}` : detail;
}

export function describedFailureLine(
  error: unknown,
  actionLabel: string,
  options: DescribeOptions = {},
): string {
  return failureLine(describeFailure(error, actionLabel, options));
}

/** Title, detail and reference, each trimmed, blank ones dropped, one per line. */
export function failureDetailsText(description: FailureDescription): string {
  return [description.title, description.detail, description.reference]
    .map((part) => (part ?? '').trim())
    .filter((part) => part !== '')
    .join('\n');
}

/** Copies the details text; true when the clipboard took it. */
export function copyFailureDetails(description: FailureDescription): Promise<boolean> {
  return copyText(failureDetailsText(description));
}

/**
 * A refusal's own sentence when the failure carries one ("code: Sentence."), otherwise the
 * caller's fallback, with the code appended for support when there is one.
 */
export function refusalLine(error: unknown, fallback: string): string {
  const text = failureText(error).trim();
  if (isProgrammingError(error)) return fallback;
  const code = failureCode(text);
  if (!code) return fallback;
  const after = text.slice(code.length);
  if (after.startsWith(': ') && after.slice(2).trim() !== '') return after.slice(2).trim();
  return `${fallback} ${TEXT.failure.errorCode(code)}`;
}
