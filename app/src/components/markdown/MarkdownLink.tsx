import { useContext, type ReactNode } from 'react';
import { TEXT } from '../../text';
import { QlTooltip } from '../QlTooltip';
import {
  desktopMarkdownDestinationLabel,
  desktopMarkdownOpensLink,
  godotStorePluginOf,
  isProjectPath,
  pluginSearchName,
  safeDesktopMarkdownUrl,
} from './addresses';
import { DesktopLocalMarkdownLinkContext, DesktopLocalPluginLinkContext } from './contexts';
import { ProjectPathLink } from './ProjectPathLink';

function plainText(node: ReactNode): string {
  if (node == null || typeof node === 'boolean') return '';
  if (typeof node === 'string' || typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(plainText).join('');
  if (typeof node === 'object' && 'props' in node) {
    return plainText((node as { props: { children?: ReactNode } }).props.children);
  }
  return '';
}

/**
 * A link written by the director or an agent. Only https links open, and only through the
 * page's link opener; every other address is shown as inert text.
 */
export function MarkdownLink({ href, children }: { href?: string | null; children?: ReactNode }) {
  const open = useContext(DesktopLocalMarkdownLinkContext);
  const searchPlugin = useContext(DesktopLocalPluginLinkContext);
  const raw = href ?? '';
  if (isProjectPath(raw)) return <ProjectPathLink text={raw}>{children}</ProjectPathLink>;

  const safe = safeDesktopMarkdownUrl(raw);
  const destination = safe ? desktopMarkdownDestinationLabel(safe) : null;
  const plugin = searchPlugin && safe ? godotStorePluginOf(safe) : null;

  let link: ReactNode;
  if (open && desktopMarkdownOpensLink(safe)) {
    link = (
      <a
        href={safe}
        data-ql-markdown-link=""
        className="text-ql-info-fg underline decoration-ql-info-fg/40 underline-offset-2 hover:decoration-ql-info-fg"
        onClick={(event) => {
          event.preventDefault();
          open(safe);
        }}
        onAuxClick={(event) => event.preventDefault()}
      >
        {children}
        <span aria-hidden="true">{` ${TEXT.desktopLocal.markdown.opensExternally}`}</span>
      </a>
    );
  } else {
    link = (
      <span data-ql-markdown-inert-link="" className="underline decoration-ql-text-3 underline-offset-2">
        {children}
      </span>
    );
  }
  const withTip = destination ? <QlTooltip content={destination}>{link}</QlTooltip> : link;
  if (!plugin || !searchPlugin) return withTip;
  return (
    <>
      {withTip}{' '}
      <QlTooltip content={TEXT.desktopLocal.markdown.installTooltip}>
        <button
          type="button"
          data-ql-plugin-install=""
          className="rounded-ql-sm border border-ql-border px-1 text-ql-micro text-ql-text-2 hover:bg-ql-hover"
          onClick={() => searchPlugin(pluginSearchName(plainText(children), plugin.slug))}
        >
          {TEXT.desktopLocal.markdown.install}
        </button>
      </QlTooltip>
    </>
  );
}
