// What a Markdown address may be: only web and mail addresses survive, only https opens,
// and project paths ("res://") are left for the editor.

const STRIP = /[\u0000-\u0020\u007f-\u00a0]/g;
const ALLOWED_SCHEMES = new Set(['http:', 'https:', 'mailto:']);

/** The engine's official asset store, whose asset pages get an "Install…" button in chats. */
export const GODOT_ASSET_STORE_HOST = 'store-beta.godotengine.org';

/** A project path: "res://", then at least one character, with an optional ":line". */
export function isProjectPath(text: string): boolean {
  return /^res:\/\/[^\s:"'()]+(?::\d+)?$/.test(text);
}

/** Splits "res://a/b.gd:12" into the path and the line. */
export function splitProjectPath(text: string): { path: string; line: number | null } {
  const match = /^(res:\/\/[^\s:"'()]+)(?::(\d+))?$/.exec(text);
  if (!match) return { path: text, line: null };
  return { path: match[1]!, line: match[2] ? Number(match[2]) : null };
}

/** The address with control and space characters removed, or "" when its scheme is not allowed. */
export function safeDesktopMarkdownUrl(text: string): string {
  const cleaned = (text ?? '').replace(STRIP, '');
  if (cleaned === '') return '';
  const stop = cleaned.search(/[:/?#]/);
  if (stop >= 1 && cleaned[stop] === ':') {
    const scheme = cleaned.slice(0, stop + 1).toLowerCase();
    return ALLOWED_SCHEMES.has(scheme) ? cleaned : '';
  }
  return cleaned;
}

function parse(address: string): URL | null {
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

/** Only https addresses with a host and no user name or password may be opened by a click. */
export function desktopMarkdownOpensLink(address: string): boolean {
  const safe = safeDesktopMarkdownUrl(address);
  if (!safe) return false;
  const url = parse(safe);
  return Boolean(url && url.protocol === 'https:' && url.hostname && !url.username && !url.password);
}

/** The destination shown in a link's tooltip: web addresses without their scheme, others whole. */
export function desktopMarkdownDestinationLabel(address: string): string {
  const url = parse(address);
  if (url && (url.protocol === 'http:' || url.protocol === 'https:')) {
    const bareHost = /^https?:\/\/[^/?#]*$/i.test(address) || /^https?:\/\/[^/?#]*[?#]/i.test(address);
    const path = bareHost && url.pathname === '/' ? '' : url.pathname;
    return `${url.host}${path}${url.search}${url.hash}`;
  }
  return address;
}

/** The publisher and slug of an asset page of the engine's asset store, else null. */
export function godotStorePluginOf(address: string): { publisher: string; slug: string } | null {
  const url = parse(safeDesktopMarkdownUrl(address));
  if (!url || url.protocol !== 'https:' || url.hostname !== GODOT_ASSET_STORE_HOST) return null;
  const match = /^\/asset\/([A-Za-z0-9_-]+)\/([A-Za-z0-9_-]+)\/?$/.exec(url.pathname);
  return match ? { publisher: match[1]!, slug: match[2]! } : null;
}

/** The name to search the plugins panel for: the link's own words, else the slug as words. */
export function pluginSearchName(linkText: string, slug: string): string {
  const text = linkText.trim();
  if (text !== '' && !text.includes('://')) return text;
  return slug.replace(/[-_]+/g, ' ').trim();
}
