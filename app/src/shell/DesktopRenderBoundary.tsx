// A render failure stays inside its area: the rest of the window keeps working, and the area
// shows what happened with a way to try again.
import { Component, useState, type ErrorInfo, type ReactNode } from 'react';
import { copyText, failureRowCode, failureRowDetail, failureText, postFailureRowOnce, stackComponent, topBundleFrame } from '../failures';
import { QlButton } from '../components/QlButton';
import { WarningIcon } from '../components/icons';
import { pageIsInTheEditor } from '../native/page';
import { SHELL_TEXT } from './text';

/** The error's kind for a report: its name, or "thrown_" and the type of what was thrown. */
export function thrownKind(error: unknown): string {
  if (error instanceof Error) return error.name || 'Error';
  return `thrown_${error === null ? 'null' : typeof error}`;
}

/** Reports a caught render failure once per distinct row. */
export function reportRenderFailed(area: string, error: unknown, componentStack: string | null | undefined): void {
  try {
    const stack = error instanceof Error ? error.stack : undefined;
    const frame = topBundleFrame(stack);
    const message = failureRowDetail(failureText(error)) ?? 'no_message';
    const row: Record<string, unknown> = {
      action: area,
      kind: thrownKind(error),
      step: pageIsInTheEditor() ? 'dock' : 'window',
      code: failureRowCode(error),
      detail: frame ? `${frame} ${message}` : message,
    };
    const component = stackComponent(stack) ?? stackComponent(componentStack ?? undefined);
    if (component) row.component = component;
    postFailureRowOnce('desktop.render_failed', row);
  } catch {
    // reporting never fails the boundary
  }
}

function errorDescription(error: unknown): string {
  if (error instanceof Error) return error.stack || error.message || error.name;
  return failureText(error);
}

export interface RenderFailureCardProps {
  area: string;
  error: unknown;
  componentStack?: string | null;
  inline?: boolean;
  onRetry: () => void;
}

/** The card shown in place of an area that failed to render. */
export function RenderFailureCard({ area, error, componentStack, inline, onRetry }: RenderFailureCardProps) {
  const chat = area === 'chat_view';
  const title = chat ? SHELL_TEXT.render.chatTitle : SHELL_TEXT.render.title;
  const line = chat ? SHELL_TEXT.render.chatLine : SHELL_TEXT.render.line;
  const details = [errorDescription(error), componentStack?.trim()].filter(Boolean).join('\n\n');
  const [copied, setCopied] = useState(false);
  const copy = async () => {
    setCopied(await copyText([title, details].join('\n\n')));
  };
  return (
    <div
      role="alert"
      data-render-failure={area}
      className={`flex ${inline ? 'p-4' : 'flex-1 items-center justify-center p-8'}`}
    >
      <div className="flex max-w-[520px] flex-col gap-3 rounded-ql-card bg-ql-surface p-5 shadow-ql-panel">
        <div className="flex items-center gap-2 text-ql-warning-fg">
          <WarningIcon size={18} />
          <h2 className="text-ql-display-sm font-semibold text-ql-fg">{title}</h2>
        </div>
        <p className="text-ql-control text-ql-text-2">{line}</p>
        <details className="text-ql-meta text-ql-text-3">
          <summary className="cursor-pointer">{SHELL_TEXT.render.details}</summary>
          <pre className="mt-2 max-h-48 overflow-auto whitespace-pre-wrap rounded-ql-md bg-ql-subtle p-2 font-ql-mono">{details}</pre>
        </details>
        <div className="flex justify-end gap-2">
          <QlButton variant="ghost" onClick={() => void copy()}>
            {copied ? SHELL_TEXT.render.copied : SHELL_TEXT.render.copyDetails}
          </QlButton>
          <QlButton variant="primary" onClick={onRetry}>
            {SHELL_TEXT.render.tryAgain}
          </QlButton>
        </div>
      </div>
    </div>
  );
}

export interface DesktopRenderBoundaryProps {
  area: string;
  inline?: boolean;
  /** A change of this value clears a shown failure. */
  resetKey?: unknown;
  children?: ReactNode;
}

interface BoundaryState {
  error: unknown;
  failed: boolean;
  componentStack: string | null;
}

export class DesktopRenderBoundary extends Component<DesktopRenderBoundaryProps, BoundaryState> {
  override state: BoundaryState = { error: null, failed: false, componentStack: null };

  static getDerivedStateFromError(error: unknown): Partial<BoundaryState> {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    this.setState({ componentStack: info.componentStack ?? null });
    reportRenderFailed(this.props.area, error, info.componentStack);
  }

  override componentDidUpdate(previous: DesktopRenderBoundaryProps): void {
    if (this.state.failed && previous.resetKey !== this.props.resetKey) this.retry();
  }

  retry = (): void => {
    this.setState({ error: null, failed: false, componentStack: null });
  };

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <RenderFailureCard
        area={this.props.area}
        error={this.state.error}
        componentStack={this.state.componentStack}
        inline={this.props.inline}
        onRetry={this.retry}
      />
    );
  }
}

/** The router's root error view: the same card for a failure outside every boundary. */
export function DesktopErrorBoundary({ error, reset }: { error: unknown; reset?: () => void }) {
  return <RenderFailureCard area="root" error={error} onRetry={() => (reset ? reset() : window.location.reload())} />;
}
