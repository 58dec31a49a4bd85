// Line icons of the navigation rail (18 pixels, current colour).
import type { ReactNode } from 'react';

function Icon({ children }: { children: ReactNode }) {
  return (
    <svg width={18} height={18} viewBox="0 0 18 18" fill="none" stroke="currentColor" strokeWidth={1.5} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      {children}
    </svg>
  );
}

export const HomeIcon = () => (
  <Icon>
    <path d="M3 8.25 9 3l6 5.25V15a.75.75 0 0 1-.75.75H11.25v-4.5h-4.5v4.5H3.75A.75.75 0 0 1 3 15Z" />
  </Icon>
);
export const PlugIcon = () => (
  <Icon>
    <path d="M6.75 2.25v3M11.25 2.25v3M4.5 5.25h9v3a4.5 4.5 0 0 1-9 0ZM9 12.75v3" />
  </Icon>
);
export const ChipIcon = () => (
  <Icon>
    <rect x="4.5" y="4.5" width="9" height="9" rx="1.5" />
    <path d="M7.5 2.25v2.25M10.5 2.25v2.25M7.5 13.5v2.25M10.5 13.5v2.25M2.25 7.5H4.5M2.25 10.5H4.5M13.5 7.5h2.25M13.5 10.5h2.25" />
  </Icon>
);
export const ExchangeIcon = () => (
  <Icon>
    <path d="M3 6h10.5l-2.25-2.25M15 12H4.5l2.25 2.25" />
  </Icon>
);
export const SearchIcon = () => (
  <Icon>
    <circle cx="8.25" cy="8.25" r="4.5" />
    <path d="m11.5 11.5 3.75 3.75" />
  </Icon>
);
export const GrowthIcon = () => (
  <Icon>
    <path d="M2.25 13.5 6.75 9l3 3 6-6M12 6h3.75v3.75" />
  </Icon>
);
export const PeopleIcon = () => (
  <Icon>
    <circle cx="6.75" cy="6" r="2.25" />
    <path d="M2.25 15a4.5 4.5 0 0 1 9 0M12 3.75a2.25 2.25 0 0 1 0 4.5M13.5 10.5a4.5 4.5 0 0 1 2.25 4.5" />
  </Icon>
);
export const BookIcon = () => (
  <Icon>
    <path d="M3 3.75A1.5 1.5 0 0 1 4.5 2.25h9.75v12H4.5A1.5 1.5 0 0 0 3 15.75ZM3 15.75V3.75" />
  </Icon>
);
export const GearIcon = () => (
  <Icon>
    <circle cx="9" cy="9" r="2.25" />
    <path d="M9 1.875v1.5M9 14.625v1.5M1.875 9h1.5M14.625 9h1.5M3.96 3.96l1.06 1.06M12.98 12.98l1.06 1.06M3.96 14.04l1.06-1.06M12.98 5.02l1.06-1.06" />
  </Icon>
);
export const UserIcon = () => (
  <Icon>
    <circle cx="9" cy="6.75" r="3" />
    <path d="M3 15.75a6 6 0 0 1 12 0" />
  </Icon>
);
