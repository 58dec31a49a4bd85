import { motion } from 'motion/react';

export interface QlDrawnCheckProps {
  size?: number;
  className?: string;
}

/** A check mark that draws itself once each time it mounts. */
export function QlDrawnCheck({ size = 16, className }: QlDrawnCheckProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" className={className} aria-hidden="true" data-ql-drawn-check="">
      <motion.path
        d="M3.5 8.5 6.5 11.5 12.5 4.5"
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
        strokeLinecap="round"
        strokeLinejoin="round"
        initial={{ pathLength: 0 }}
        animate={{ pathLength: 1 }}
        transition={{ duration: 0.24, ease: [0.16, 1, 0.3, 1] }}
      />
    </svg>
  );
}
