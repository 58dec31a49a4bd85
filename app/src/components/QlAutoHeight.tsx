// Height that follows its content smoothly, and a collapsible block built on it.
import { motion } from 'motion/react';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { QL_SPRING } from '../theme/motion';

/** Animates its height to fit its children whenever they change size. */
export function QlAutoHeight({ children, animate = true, className }: { children: ReactNode; animate?: boolean; className?: string }) {
  const inner = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState<number | 'auto'>('auto');
  useLayoutEffect(() => {
    const element = inner.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setHeight(element.offsetHeight));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return (
    <motion.div
      className={className}
      style={{ overflow: 'hidden' }}
      initial={false}
      animate={{ height }}
      transition={animate ? QL_SPRING.smooth : { duration: 0 }}
    >
      <div ref={inner}>{children}</div>
    </motion.div>
  );
}

/** Shows or hides its children by animating their height. */
export function QlCollapse({ open, children, className }: { open: boolean; children: ReactNode; className?: string }) {
  return (
    <motion.div
      className={className}
      initial={false}
      animate={open ? { height: 'auto', opacity: 1 } : { height: 0, opacity: 0 }}
      transition={QL_SPRING.smooth}
      style={{ overflow: 'hidden' }}
      aria-hidden={open ? undefined : true}
      inert={open ? undefined : true}
    >
      {children}
    </motion.div>
  );
}
