// The safe-area insets and window metrics the page starts with; screens read them to keep
// clear of notches and system bars where a host has them.
import { createContext, useContext, type ReactNode } from 'react';

export interface WindowMetrics {
  frame: { x: number; y: number; width: number; height: number };
  insets: { top: number; right: number; bottom: number; left: number };
}

export function initialWindowMetrics(): WindowMetrics {
  const width = typeof window === 'undefined' ? 0 : window.innerWidth;
  const height = typeof window === 'undefined' ? 0 : window.innerHeight;
  return { frame: { x: 0, y: 0, width, height }, insets: { top: 0, right: 0, bottom: 0, left: 0 } };
}

const SafeAreaContext = createContext<WindowMetrics>(initialWindowMetrics());

export function SafeAreaProvider({ initialMetrics, children }: { initialMetrics: WindowMetrics; children: ReactNode }) {
  return (
    <SafeAreaContext.Provider value={initialMetrics}>
      <div className="flex min-h-0 flex-1 flex-col" data-safe-area-root="">
        {children}
      </div>
    </SafeAreaContext.Provider>
  );
}

export function useSafeAreaInsets(): WindowMetrics['insets'] {
  return useContext(SafeAreaContext).insets;
}
