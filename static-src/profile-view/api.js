// The profile view (/profile-view.js): turns the profile model into the markup of the Game Profile page's tabs.
// This module assembles `GameProfileView` from the tab modules and the building
// blocks; main.js publishes it. Every renderer is a pure function of the model, a flat view-state object and
// the page's environment, and returns an HTML string: no storage, no commands, no listeners. Every text from
// the model or the state passes through `esc` before it enters markup, and style variables come only from the
// fixed colour tables below.
import { ensureFormat, relicFamily, presetInitial, esc, BLOCKS } from './blocks.js';
import { cardText } from './collections.js';
import { heatmap } from './builds.js';
import { render, tabs, TABS, SECTIONS } from './render.js';

export const GameProfileView = Object.freeze({
  render,
  tabs,
  TABS,
  SECTIONS,
  ensureFormat,
  relicFamily,
  presetInitial,
  cardText,
  heatmap,
  esc,
});
// The building blocks, so the tests check their rules on small inputs.
export const blocks = BLOCKS;
