// Page-level pieces: an empty state, a tool page frame and row presence animation.
import { AnimatePresence, motion } from 'motion/react';
import type { ReactNode } from 'react';
import { QL_SPRING } from '../theme/motion';

/** What a section shows when there is nothing in it yet. */
export function QlEmptyState({ icon, title, body, action }: { icon?: ReactNode; title: ReactNode; body?: ReactNode; action?: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-2 px-6 py-10 text-center">
      {icon ? <span className="text-ql-text-3">{icon}</span> : null}
      <p className="text-ql-body font-medium text-ql-fg">{title}</p>
      {body ? <p className="max-w-[420px] text-ql-meta text-ql-text-2">{body}</p> : null}
      {action ? <div className="mt-2">{action}</div> : null}
    </div>
  );
}

/** The frame of a full tool page: title row with actions, then the page. */
export function QlToolPage({ title, actions, children }: { title: ReactNode; actions?: ReactNode; children: ReactNode }) {
  return (
    <section className="flex h-full min-h-0 flex-col">
      <header className="flex items-center gap-3 px-6 pb-3 pt-5">
        <h1 className="text-ql-display-s font-semibold text-ql-fg">{title}</h1>
        {actions ? <div className="ml-auto flex items-center gap-2">{actions}</div> : null}
      </header>
      <div className="min-h-0 flex-1 overflow-auto px-6 pb-6">{children}</div>
    </section>
  );
}

/** Rows that grow in with the smooth spring and shrink away in 0.16 s. */
export function QlAnimatePresence({ items }: { items: { key: string; node: ReactNode }[] }) {
  return (
    <AnimatePresence initial={false}>
      {items.map((item) => (
        <motion.div
          key={item.key}
          initial={{ height: 0, opacity: 0 }}
          animate={{ height: 'auto', opacity: 1, transition: QL_SPRING.smooth }}
          exit={{ height: 0, opacity: 0, transition: { duration: 0.16 } }}
          style={{ overflow: 'hidden' }}
        >
          {item.node}
        </motion.div>
      ))}
    </AnimatePresence>
  );
}
