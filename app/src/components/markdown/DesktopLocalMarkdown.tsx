// Everything the director or an agent writes is drawn here: Markdown with tables, task
// lists, strikethrough and bare links; raw HTML and images are never rendered.
import { Children, createContext, isValidElement, memo, useContext, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { cx } from '../cx';
import { isProjectPath, safeDesktopMarkdownUrl } from './addresses';
import { splitMarkdownBlocks } from './blocks';
import { CodeBlock } from './CodeBlock';
import { MarkdownLink } from './MarkdownLink';
import { ProjectPathLink } from './ProjectPathLink';

interface HastNode {
  type: string;
  value?: string;
  tagName?: string;
  properties?: Record<string, unknown>;
  data?: { meta?: string | null };
  children?: HastNode[];
}

function hastText(node: HastNode | undefined): string {
  if (!node) return '';
  if (node.type === 'text') return node.value ?? '';
  return (node.children ?? []).map(hastText).join('');
}

const ListDepth = createContext(0);
const TableDepth = createContext(0);

const NUMBER_CELL = /^[+-]?(?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d+)?(?:\s*(?:%|ms|s|px|fps|KB|MB|GB|x))?$/;

/** True for a table cell whose text is a number, optionally with a unit. */
export function isNumberCell(text: string): boolean {
  return NUMBER_CELL.test(text.trim());
}

/** Addresses pass the safe check; project paths are left for the editor. */
export function markdownUrlTransform(url: string): string {
  return isProjectPath(url) ? url : safeDesktopMarkdownUrl(url);
}

const MAX_TEXT_WIDTH = 'max-w-[520px]';

function Ul({ children, className }: { children?: ReactNode; className?: string }) {
  const depth = useContext(ListDepth);
  const task = className?.includes('contains-task-list');
  return (
    <ListDepth.Provider value={depth + 1}>
      <ul
        className={cx(MAX_TEXT_WIDTH, 'my-1 pl-5', task ? 'list-none pl-0' : depth === 0 && 'list-disc')}
        style={!task && depth > 0 ? { listStyleType: '"–  "' } : undefined}
      >
        {children}
      </ul>
    </ListDepth.Provider>
  );
}

function Ol({ children, start }: { children?: ReactNode; start?: number }) {
  const depth = useContext(ListDepth);
  return (
    <ListDepth.Provider value={depth + 1}>
      <ol start={start} className={cx(MAX_TEXT_WIDTH, 'my-1 list-decimal pl-5')}>
        {children}
      </ol>
    </ListDepth.Provider>
  );
}

function Li({ children }: { children?: ReactNode }) {
  const items = Children.toArray(children);
  const hasBlock = items.some((child) => isValidElement(child));
  const kept = hasBlock ? items.filter((child) => !(typeof child === 'string' && child.trim() === '')) : items;
  return <li className="my-0.5">{kept}</li>;
}

function Table({ children, node }: { children?: ReactNode; node?: HastNode }) {
  const depth = useContext(TableDepth);
  if (depth > 0) return <span>{hastText(node)}</span>;
  return (
    <TableDepth.Provider value={depth + 1}>
      <div className="my-2 max-w-full overflow-x-auto rounded-ql-md border border-ql-border">
        <table className="border-collapse text-ql-meta">{children}</table>
      </div>
    </TableDepth.Provider>
  );
}

function Cell({ header, children, node }: { header: boolean; children?: ReactNode; node?: HastNode }) {
  const numeric = isNumberCell(hastText(node));
  const Tag = header ? 'th' : 'td';
  return (
    <Tag
      data-numeric={numeric ? '' : undefined}
      className={cx('border-b border-ql-hairline px-3 py-1.5', header && 'font-medium', numeric ? 'text-right' : 'text-left')}
    >
      {children}
    </Tag>
  );
}

const components: Components = {
  p: ({ children }) => <p className={cx(MAX_TEXT_WIDTH, 'my-1.5 whitespace-pre-wrap')}>{children}</p>,
  h1: ({ children }) => <h1 className={cx(MAX_TEXT_WIDTH, 'mt-3 mb-1 text-ql-body font-semibold')}>{children}</h1>,
  h2: ({ children }) => <h2 className={cx(MAX_TEXT_WIDTH, 'mt-3 mb-1 text-ql-body font-semibold')}>{children}</h2>,
  h3: ({ children }) => <h3 className={cx(MAX_TEXT_WIDTH, 'mt-3 mb-1 text-ql-body font-medium')}>{children}</h3>,
  h4: ({ children }) => <h4 className={cx(MAX_TEXT_WIDTH, 'mt-2 mb-1 text-ql-body font-medium text-ql-text-2')}>{children}</h4>,
  h5: ({ children }) => <h5 className={cx(MAX_TEXT_WIDTH, 'mt-2 mb-1 text-ql-body font-medium text-ql-text-2')}>{children}</h5>,
  h6: ({ children }) => <h6 className={cx(MAX_TEXT_WIDTH, 'mt-2 mb-1 text-ql-body font-medium text-ql-text-2')}>{children}</h6>,
  strong: ({ children }) => <strong className="font-medium">{children}</strong>,
  del: ({ children }) => <del className="text-ql-text-2">{children}</del>,
  blockquote: ({ children }) => (
    <blockquote className={cx(MAX_TEXT_WIDTH, 'my-2 border-l-2 pl-3')} style={{ borderColor: 'hsl(var(--ql-text-2))' }}>
      {children}
    </blockquote>
  ),
  hr: () => <hr className="my-3 border-0 border-t border-ql-hairline" />,
  img: ({ alt }) => (alt ? <span data-ql-markdown-image="">{alt}</span> : null),
  ul: ({ children, className }) => <Ul className={className}>{children}</Ul>,
  ol: ({ children, start }) => <Ol start={start}>{children}</Ol>,
  li: ({ children }) => <Li>{children}</Li>,
  input: ({ type, checked }) => (type === 'checkbox' ? <span>{checked ? '[x] ' : '[ ] '}</span> : null),
  table: ({ children, node }) => <Table node={node as HastNode}>{children}</Table>,
  th: ({ children, node }) => (
    <Cell header node={node as HastNode}>
      {children}
    </Cell>
  ),
  td: ({ children, node }) => (
    <Cell header={false} node={node as HastNode}>
      {children}
    </Cell>
  ),
  a: ({ href, children }) => <MarkdownLink href={href}>{children}</MarkdownLink>,
  pre: ({ node }) => {
    const code = (node as HastNode | undefined)?.children?.find((child) => child.tagName === 'code');
    const classes = (code?.properties?.className as string[] | undefined) ?? [];
    const language = (classes.find((c) => c.startsWith('language-')) ?? '').slice('language-'.length).toLowerCase();
    return <CodeBlock code={hastText(code)} language={language} meta={code?.data?.meta ?? null} />;
  },
  code: ({ children }) => {
    const text = typeof children === 'string' ? children : '';
    if (text && isProjectPath(text)) return <ProjectPathLink text={text} />;
    return <code className="font-ql-mono rounded-ql-sm bg-ql-subtle px-1 py-px text-[0.92em]">{children}</code>;
  },
};

export interface DesktopLocalMarkdownProps {
  markdown: string;
  className?: string;
}

/** Renders Markdown text with safe links, inert images and highlighted code. */
export function DesktopLocalMarkdown({ markdown, className }: DesktopLocalMarkdownProps) {
  return (
    <div data-ql-markdown="" className={cx('min-w-0 break-words text-ql-body text-ql-fg', className)}>
      <Markdown remarkPlugins={[remarkGfm]} skipHtml urlTransform={markdownUrlTransform} components={components}>
        {markdown}
      </Markdown>
    </div>
  );
}

const MarkdownBlock = memo(function MarkdownBlock({ text }: { text: string }) {
  return (
    <Markdown remarkPlugins={[remarkGfm]} skipHtml urlTransform={markdownUrlTransform} components={components}>
      {text}
    </Markdown>
  );
});

/** Renders a growing message block by block, so only its last block is drawn again. */
export function DesktopLocalStreamingMarkdown({ markdown, className }: DesktopLocalMarkdownProps) {
  const blocks = splitMarkdownBlocks(markdown);
  return (
    <div data-ql-markdown="" className={cx('min-w-0 break-words text-ql-body text-ql-fg', className)}>
      {blocks.map((block, index) => (
        <MarkdownBlock key={index} text={block} />
      ))}
    </div>
  );
}
