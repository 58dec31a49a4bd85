// The rail's width, on its own so the start-up placeholder can reserve it without the rail's
// animation code.
export const NAV_RAIL_WIDTH = 56;
