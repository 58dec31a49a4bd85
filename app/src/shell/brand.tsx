// The brand mark and the lockup, drawn by the gate, the start-up placeholder, home and the
// update offer.
import { styleThemeName } from '../theme/styleSystem';

export const BRANDMARK_128 = '/logo/quillory-brandmark.png';
export const BRANDMARK_80 = '/logo/quillory-brandmark-80.png';
export const LOCKUP_ON_LIGHT = '/logo/quillory-lockup-on-light.png';
export const LOCKUP_ON_DARK = '/logo/quillory-lockup-on-dark.png';

export interface QuilloryBrandMarkProps {
  size?: number;
  sizes?: string;
  decorative?: boolean;
  className?: string;
}

export function QuilloryBrandMark({ size = 40, sizes = '40px', decorative = false, className }: QuilloryBrandMarkProps) {
  return (
    <img
      src={BRANDMARK_128}
      srcSet={`${BRANDMARK_80} 80w, ${BRANDMARK_128} 128w`}
      sizes={sizes}
      width={size}
      height={size}
      alt={decorative ? '' : 'Quillory'}
      aria-hidden={decorative || undefined}
      draggable={false}
      className={className}
    />
  );
}

/** The lockup for the current theme: one file per background. */
export function QuilloryLockup({ height = 32, className }: { height?: number; className?: string }) {
  const dark = styleThemeName() === 'dark';
  return (
    <img
      src={dark ? LOCKUP_ON_DARK : LOCKUP_ON_LIGHT}
      alt="Quillory"
      height={height}
      style={{ height, width: 'auto' }}
      draggable={false}
      className={className}
    />
  );
}
