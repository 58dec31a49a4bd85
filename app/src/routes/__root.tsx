import { useLayoutEffect } from 'react';
import { MotionConfig } from 'motion/react';
import { Outlet, createRootRoute } from '@tanstack/react-router';
import { ToastProvider } from '../failures';
import { WebThemeInit } from '../theme/useWebTheme';
import { QL_SPRING } from '../theme/motion';
import { DesktopErrorBoundary, DesktopRenderBoundary } from '../shell/DesktopRenderBoundary';
import { SafeAreaProvider, initialWindowMetrics } from '../shell/SafeArea';
import { WebViewportVars } from '../shell/WebViewportVars';
import { useScriptFailedRows } from '../shell/scriptFailures';

function RootLayout() {
  useScriptFailedRows();
  useLayoutEffect(() => {
    const root = document.documentElement;
    root.setAttribute('data-quillory-shell', 'marketing');
    root.setAttribute('data-quillory-auth', 'off');
  }, []);
  return (
    <SafeAreaProvider initialMetrics={initialWindowMetrics()}>
      <WebThemeInit />
      <WebViewportVars />
      <MotionConfig reducedMotion="user" transition={QL_SPRING.snappy}>
        <ToastProvider>
          <DesktopRenderBoundary area="layout">
            <Outlet />
          </DesktopRenderBoundary>
        </ToastProvider>
      </MotionConfig>
    </SafeAreaProvider>
  );
}

export const Route = createRootRoute({ component: RootLayout, errorComponent: DesktopErrorBoundary });

export { DesktopErrorBoundary as ErrorBoundary };
