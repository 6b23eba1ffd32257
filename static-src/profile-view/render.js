// The entry point: the tab list, the tab bar, render and the section table other scripts draw from.

import { obj, esc, ensureFormat, ctl, missing } from './blocks.js';
import * as overview from './overview.js';
import * as battle from './battle.js';
import { renderYear } from './year.js';
import { renderLifetime } from './lifetime.js';
import { renderCards, renderModules, renderWeapons, renderRelics, renderCollections } from './collections.js';
import { workshopView, labsView, guardianView, botsView, perksView, milestonesView, presetsView, renderBuilds } from './builds.js';

export const TABS = Object.freeze([
  Object.freeze({ key: 'overview', label: 'Overview' }),
  Object.freeze({ key: 'battle', label: 'Battle' }),
  Object.freeze({ key: 'collections', label: 'Collections' }),
  Object.freeze({ key: 'builds', label: 'Builds' }),
  Object.freeze({ key: 'year', label: 'Year in Review' }),
  Object.freeze({ key: 'lifetime', label: 'Lifetime stats' }),
]);
const tabOf = (key) => TABS.find((tab) => tab.key === key) || null;

export function tabs(state) {
  const current = obj(state).tab === undefined || obj(state).tab === null || obj(state).tab === '' ? 'overview' : obj(state).tab;
  const buttons = TABS.map((tab) => {
    const on = tab.key === current;
    return (
      '<button type="button" role="tab" class="gp-tab' + (on ? ' on' : '') + '" aria-selected="' + (on ? 'true' : 'false') + '"' +
      ctl('tab', tab.key) + '>' + esc(tab.label) + '</button>'
    );
  });
  return '<nav class="gp-tabs" role="tablist" aria-label="Profile sections">' + buttons.join('') + '</nav>';
}

const TAB_RENDERERS = {
  overview: overview.renderOverview,
  battle: battle.renderBattle,
  collections: renderCollections,
  builds: renderBuilds,
  year: renderYear,
  lifetime: renderLifetime,
};

export function render(model, state, env) {
  const f = ensureFormat(env);
  const s = obj(state);
  const tab = tabOf(s.tab) || TABS[0];
  let body;
  try {
    body = TAB_RENDERERS[tab.key](obj(model), s, obj(env), f);
  } catch (error) {
    const report = obj(env).onError;
    if (typeof report === 'function') report(error);
    body = missing(tab.label);
  }
  return '<div class="gp-view" data-tab="' + esc(tab.key) + '">' + body + '</div>';
}

// One section at a time, for other scripts (the share images draw single sections).
const section = (draw) => (model, state, env) => draw(obj(model), obj(state), obj(env), ensureFormat(env));
export const SECTIONS = Object.freeze({
  hero: section(overview.hero),
  overviewTiles: section(overview.ovTiles),
  collectionRings: section(overview.ovRings),
  researching: section(overview.researching),
  tournamentsMini: section(overview.tournaments),
  loadout: section(overview.loadout),
  tiers: section(battle.tiers),
  tournaments: section(battle.tournaments),
  cards: section(renderCards),
  modules: section(renderModules),
  uws: section(renderWeapons),
  relics: section(renderRelics),
  workshop: section(workshopView),
  labs: section(labsView),
  guardian: section(guardianView),
  bots: section(botsView),
  perks: section(perksView),
  milestones: section(milestonesView),
  presets: section(presetsView),
  year: section(renderYear),
  lifetime: section(renderLifetime),
});
