export { cx } from './cx';
export * from './icons';
export { QlAutoHeight, QlCollapse } from './QlAutoHeight';
export { QlBadge, QlStatusBadge, StatusDot, type StatusKind } from './QlBadge';
export { BUTTON_LATE_AFTER_MS, QlButton, type QlButtonProps, type QlButtonSize, type QlButtonVariant } from './QlButton';
export { QlChevron } from './QlChevron';
export {
  DIALOG_EXIT_MS,
  layerOpenOver,
  QlDialog,
  QlDialogConcealContext,
  QlDialogPresence,
  type QlDialogProps,
  type QlDialogSize,
} from './QlDialog';
export { QlDrawnCheck } from './QlDrawnCheck';
export { QlFailureDetails } from './QlFailureDetails';
export {
  QlCheckbox,
  QlField,
  QlFieldFrame,
  QlFieldRow,
  QlRadio,
  QlRadioMark,
  QlSegmented,
  QlSelect,
  QlTabs,
  QlTextarea,
  type QlRadioOption,
  type QlSelectOption,
} from './QlField';
export { QlIconButton } from './QlIconButton';
export { QlKbd } from './QlKbd';
export { QlAnimatePresence, QlEmptyState, QlToolPage } from './QlLayout';
export {
  QlAnchoredMenu,
  QlContextMenu,
  QlMenu,
  QlMenuCheckItem,
  QlMenuItem,
  QlMenuLabel,
  QlMenuSeparator,
  QlMenuSub,
} from './QlMenu';
export { QlMeter, QlNumber, QlProgress, QlSparkline, QlStackedMeter, QlStatTile } from './QlProgress';
export { QlSkeleton } from './QlSkeleton';
export { QlSpinner } from './QlSpinner';
export { QlTooltip, type QlTooltipProps, type TooltipPosition } from './QlTooltip';
export { ACKNOWLEDGE_MS, useAcknowledge } from './useAcknowledge';
export { DesktopLocalAlertDialog, type AlertDialogProps } from './modal/DesktopLocalAlertDialog';
export { DesktopLocalPromptDialog, type PromptDialogProps } from './modal/DesktopLocalPromptDialog';
export {
  Modal,
  MODAL_NOT_INITIALIZED,
  type AlertButton,
  type Choice,
  type CustomModalProps,
  type ModalRequest,
} from './modal/Modal';
export { ModalProvider, visibleModalIds } from './modal/ModalProvider';
export * from './markdown';
export * from './read';
export { QlDateField, type QlDateFieldProps } from './date/QlDateField';
export { formatDay, parseTypedDay, parseTypedTime, todayIso } from './date/days';
