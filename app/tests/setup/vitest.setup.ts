import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';

// Cancelled animations under happy-dom reject promises nobody awaits, which would fail the
// run although every test passed.
MotionGlobalConfig.skipAnimations = true;

afterEach(() => {
  cleanup();
  try {
    window.localStorage.clear();
  } catch {
    // storage may be absent; nothing to reset then
  }
});
