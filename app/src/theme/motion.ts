// Motion constants shared by every animated component.

export const QL_DUR = { instant: 0, fast: 0.12, base: 0.18, slow: 0.24, exit: 0.12 } as const;

export const QL_EASE = {
  enter: [0.16, 1, 0.3, 1],
  exit: [0.4, 0, 1, 1],
  move: [0.65, 0, 0.35, 1],
} as const satisfies Record<string, readonly [number, number, number, number]>;

export const QL_SPRING = {
  snappy: { type: 'spring', visualDuration: 0.18, bounce: 0 },
  smooth: { type: 'spring', visualDuration: 0.24, bounce: 0 },
  pop: { type: 'spring', visualDuration: 0.28, bounce: 0.25 },
} as const;

/** Animation needs a document with a body; without one every animation is skipped. */
export function canAnimate(): boolean {
  return typeof document !== 'undefined' && document.body != null;
}

/** Window-width breakpoints (pixels) of the style-sheet system. */
export const QL_BREAKPOINTS = { xs: 0, sm: 300, md: 500, lg: 800, xl: 1200 } as const;
