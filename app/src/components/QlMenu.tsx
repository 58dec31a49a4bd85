// The menu family, on the accessible dropdown primitive, drawn by the menu styles of the
// style sheet (data-ql-menu-*).
import * as Menu from '@radix-ui/react-dropdown-menu';
import { useState, type ReactNode } from 'react';

export interface QlMenuProps {
  trigger: ReactNode;
  children: ReactNode;
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  align?: 'start' | 'center' | 'end';
  side?: 'top' | 'right' | 'bottom' | 'left';
  label?: string;
  modal?: boolean;
}

/** A button that opens a menu. */
export function QlMenu({ trigger, children, open, onOpenChange, align = 'start', side = 'bottom', label, modal = false }: QlMenuProps) {
  return (
    <Menu.Root open={open} onOpenChange={onOpenChange} modal={modal}>
      <Menu.Trigger asChild>{trigger}</Menu.Trigger>
      <Menu.Portal>
        <Menu.Content data-ql-menu-content="" data-ql-menu-motion="on" align={align} side={side} sideOffset={4} aria-label={label} collisionPadding={8}>
          {children}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

export interface QlMenuItemProps {
  children: ReactNode;
  onSelect?: () => void;
  disabled?: boolean;
  danger?: boolean;
  shortcut?: string;
  icon?: ReactNode;
  multiline?: boolean;
}

export function QlMenuItem({ children, onSelect, disabled, danger, shortcut, icon, multiline }: QlMenuItemProps) {
  return (
    <Menu.Item
      data-ql-menu-item=""
      data-ql-menu-danger={danger ? '' : undefined}
      data-ql-menu-multiline={multiline ? '' : undefined}
      disabled={disabled}
      onSelect={() => onSelect?.()}
    >
      {icon ? <span aria-hidden="true">{icon}</span> : null}
      <span className="min-w-0 flex-1">{children}</span>
      {shortcut ? (
        <span data-ql-menu-shortcut="" aria-hidden="true">
          {shortcut}
        </span>
      ) : null}
    </Menu.Item>
  );
}

export function QlMenuCheckItem({
  children,
  checked,
  onCheckedChange,
  disabled,
}: {
  children: ReactNode;
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  disabled?: boolean;
}) {
  return (
    <Menu.CheckboxItem
      data-ql-menu-item=""
      checked={checked}
      onCheckedChange={(value) => onCheckedChange(value === true)}
      disabled={disabled}
    >
      <span className="inline-flex w-4 justify-center" aria-hidden="true">
        <Menu.ItemIndicator>✓</Menu.ItemIndicator>
      </span>
      <span className="min-w-0 flex-1">{children}</span>
    </Menu.CheckboxItem>
  );
}

export function QlMenuLabel({ children }: { children: ReactNode }) {
  return <Menu.Label data-ql-menu-label="">{children}</Menu.Label>;
}

export function QlMenuSeparator() {
  return <Menu.Separator data-ql-menu-separator="" />;
}

export function QlMenuSub({ label, children, disabled }: { label: ReactNode; children: ReactNode; disabled?: boolean }) {
  return (
    <Menu.Sub>
      <Menu.SubTrigger data-ql-menu-item="" disabled={disabled}>
        <span className="min-w-0 flex-1">{label}</span>
        <span aria-hidden="true">›</span>
      </Menu.SubTrigger>
      <Menu.Portal>
        <Menu.SubContent data-ql-menu-content="" data-ql-menu-motion="on" sideOffset={4} collisionPadding={8}>
          {children}
        </Menu.SubContent>
      </Menu.Portal>
    </Menu.Sub>
  );
}

export interface QlAnchoredMenuProps {
  /** Window coordinates to open at; null keeps the menu closed. */
  at: { x: number; y: number } | null;
  onClose: () => void;
  label?: string;
  children: ReactNode;
}

/** A menu opened at a point (a context menu, or a menu anchored to something without a trigger). */
export function QlAnchoredMenu({ at, onClose, label, children }: QlAnchoredMenuProps) {
  return (
    <Menu.Root open={at !== null} onOpenChange={(open) => !open && onClose()} modal={false}>
      <Menu.Trigger asChild>
        <span
          aria-hidden="true"
          tabIndex={-1}
          style={{ position: 'fixed', left: at?.x ?? 0, top: at?.y ?? 0, width: 0, height: 0, pointerEvents: 'none' }}
        />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content data-ql-menu-content="" data-ql-menu-motion="on" align="start" aria-label={label} collisionPadding={8}>
          {children}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

/** Opens a menu where the user asks for the context menu over its children. */
export function QlContextMenu({
  label,
  menu,
  children,
  onOpen,
}: {
  label?: string;
  menu: ReactNode;
  children: ReactNode;
  onOpen?: () => void;
}) {
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  return (
    <div
      onContextMenu={(event) => {
        event.preventDefault();
        onOpen?.();
        setAt({ x: event.clientX, y: event.clientY });
      }}
    >
      {children}
      <QlAnchoredMenu at={at} onClose={() => setAt(null)} label={label}>
        {menu}
      </QlAnchoredMenu>
    </div>
  );
}

