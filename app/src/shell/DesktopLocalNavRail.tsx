// The navigation rail beside every screen of the main window.
import { motion } from 'motion/react';
import type { ReactNode } from 'react';
import { QlTooltip } from '../components/QlTooltip';
import { QL_SPRING } from '../theme/motion';
import type { DesktopLocalScreen } from './screens';
import { NAV_RAIL_WIDTH } from './navRailWidth';
import { SHELL_TEXT } from './text';
import { BookIcon, ChipIcon, ExchangeIcon, GearIcon, GrowthIcon, HomeIcon, PeopleIcon, PlugIcon, SearchIcon, UserIcon } from './navIcons';

export { NAV_RAIL_WIDTH };

export type NavItem = 'home' | 'connectors' | 'local-models' | 'playtests' | 'research' | 'growth' | 'community' | 'learn' | 'settings' | 'profile';

/** The rail item that stands for `screen`, or null when none does. */
export function currentNavItem(screen: DesktopLocalScreen | null): NavItem | null {
  if (!screen) return null;
  switch (screen.kind) {
    case 'first-conversation':
      return 'home';
    case 'local-models':
    case 'research':
    case 'growth':
    case 'learn':
    case 'playtests':
    case 'community':
      return screen.kind;
    case 'profile':
      return screen.handle === null ? 'profile' : null;
    default:
      return null;
  }
}

export interface DesktopLocalNavRailProps {
  current: DesktopLocalScreen | null;
  shown?: boolean;
  pictureUrl?: string | null;
  waiting?: number;
  researchShown?: boolean;
  growthShown?: boolean;
  learnShown?: boolean;
  communityShown?: boolean;
  connectorsOpen?: boolean;
  localModelsShown?: boolean;
  localModelsState?: { detail?: string; badge?: ReactNode } | null;
  settingsOpen?: boolean;
  onHome?: () => void;
  onResearch?: () => void;
  onGrowth?: () => void;
  onLearn?: () => void;
  onPlaytests?: () => void;
  onCommunity?: () => void;
  onConnectors?: () => void;
  onLocalModels?: () => void;
  onSettings?: () => void;
  onProfile?: () => void;
  /** Reports a press as an interface event (control name such as "nav_research"). */
  onPressed?: (control: string) => void;
}

interface RailButtonProps {
  item: NavItem;
  label: string;
  detail?: string;
  shortcut?: string;
  current: NavItem | null;
  expanded?: boolean;
  onPress?: () => void;
  onPressed?: (control: string) => void;
  children: ReactNode;
}

function RailButton({ item, label, detail, shortcut, current, expanded, onPress, onPressed, children }: RailButtonProps) {
  const isCurrent = current === item;
  return (
    <QlTooltip content={label} detail={detail} shortcut={shortcut} position="right">
      <button
        type="button"
        aria-label={label}
        aria-current={isCurrent ? 'page' : undefined}
        aria-expanded={expanded}
        data-nav-item={item}
        onClick={() => {
          onPressed?.(`nav_${item.replace('-', '_')}`);
          onPress?.();
        }}
        className={`relative grid size-10 shrink-0 place-items-center rounded-ql-md ${
          isCurrent ? 'text-ql-fg' : 'text-ql-text-3 hover:bg-ql-hover hover:text-ql-fg'
        }`}
      >
        {isCurrent ? (
          <motion.span
            layoutId="ql-nav-selection"
            transition={QL_SPRING.snappy}
            className="absolute inset-0 rounded-ql-md bg-ql-selected"
            aria-hidden="true"
          />
        ) : null}
        <span className="relative">{children}</span>
      </button>
    </QlTooltip>
  );
}

export function DesktopLocalNavRail(props: DesktopLocalNavRailProps) {
  const { shown = true, waiting = 0, onPressed } = props;
  const current = currentNavItem(props.current);
  const common = { current, onPressed };
  const playtestsLabel = waiting > 0 ? SHELL_TEXT.nav.playtestsWaiting(waiting) : SHELL_TEXT.nav.playtests;
  return (
    <motion.nav
      aria-label={SHELL_TEXT.nav.label}
      initial={false}
      animate={{ width: shown ? NAV_RAIL_WIDTH : 0 }}
      transition={QL_SPRING.smooth}
      className="flex shrink-0 flex-col items-center gap-1.5 overflow-hidden border-r border-ql-border py-3"
      data-nav-rail=""
    >
      <RailButton item="home" label={SHELL_TEXT.nav.home} onPress={props.onHome} {...common}>
        <HomeIcon />
      </RailButton>
      <RailButton
        item="connectors"
        label={SHELL_TEXT.nav.connectors}
        detail={SHELL_TEXT.nav.connectorsDetail}
        expanded={props.connectorsOpen}
        onPress={props.onConnectors}
        {...common}
      >
        <PlugIcon />
      </RailButton>
      {props.localModelsShown ? (
        <RailButton
          item="local-models"
          label={SHELL_TEXT.nav.localModels}
          detail={props.localModelsState?.detail}
          onPress={props.onLocalModels}
          {...common}
        >
          <ChipIcon />
          {props.localModelsState?.badge ? <span className="absolute -top-1 -right-1">{props.localModelsState.badge}</span> : null}
        </RailButton>
      ) : null}
      {props.communityShown ? (
        <RailButton item="playtests" label={playtestsLabel} onPress={props.onPlaytests} {...common}>
          <ExchangeIcon />
          {waiting > 0 ? <span aria-hidden="true" className="absolute -top-0.5 -right-0.5 size-2 rounded-full bg-ql-accent" /> : null}
        </RailButton>
      ) : null}
      {props.researchShown ? (
        <RailButton item="research" label={SHELL_TEXT.nav.research} detail={SHELL_TEXT.nav.researchDetail} onPress={props.onResearch} {...common}>
          <SearchIcon />
        </RailButton>
      ) : null}
      {props.growthShown ? (
        <RailButton item="growth" label={SHELL_TEXT.nav.growth} detail={SHELL_TEXT.nav.growthDetail} onPress={props.onGrowth} {...common}>
          <GrowthIcon />
        </RailButton>
      ) : null}
      {props.communityShown ? (
        <RailButton item="community" label={SHELL_TEXT.nav.community} onPress={props.onCommunity} {...common}>
          <PeopleIcon />
        </RailButton>
      ) : null}
      {props.learnShown ? (
        <RailButton item="learn" label={SHELL_TEXT.nav.learn} onPress={props.onLearn} {...common}>
          <BookIcon />
        </RailButton>
      ) : null}
      <div className="flex-1" />
      <RailButton
        item="settings"
        label={SHELL_TEXT.nav.settings}
        shortcut={SHELL_TEXT.nav.settingsShortcut}
        expanded={props.settingsOpen}
        onPress={props.onSettings}
        {...common}
      >
        <GearIcon />
      </RailButton>
      {props.communityShown ? (
        <RailButton item="profile" label={SHELL_TEXT.nav.profile} onPress={props.onProfile} {...common}>
          {props.pictureUrl ? (
            <img src={props.pictureUrl} alt="" width={26} height={26} className="size-[26px] rounded-full" />
          ) : (
            <UserIcon />
          )}
        </RailButton>
      ) : null}
    </motion.nav>
  );
}
