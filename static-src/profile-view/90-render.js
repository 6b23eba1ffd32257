  // The entry point: the tab list, the tab bar, render and the section table other scripts draw from.
  const TABS = Object.freeze([
    Object.freeze({ key: 'overview', label: 'Overview' }),
    Object.freeze({ key: 'battle', label: 'Battle' }),
    Object.freeze({ key: 'collections', label: 'Collections' }),
    Object.freeze({ key: 'builds', label: 'Builds' }),
    Object.freeze({ key: 'year', label: 'Year in Review' }),
    Object.freeze({ key: 'lifetime', label: 'Lifetime stats' }),
  ]);
  const tabOf = (key) => TABS.find((tab) => tab.key === key) || null;

  function tabs(state) {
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

  // The tabs whose renderers are still to come read their sections, so an absent section is named as such.
  const notBuilt = (sections, name) => (model) => {
    for (const section of sections) {
      if (!obj(model)[section]) return missing(name);
    }
    return empty('This tab is not built yet.');
  };
  const TAB_RENDERERS = {
    overview: renderOverview,
    battle: renderBattle,
    collections: notBuilt(['cards'], 'Collections'),
    builds: renderBuilds,
    year: renderYear,
    lifetime: renderLifetime,
  };

  function render(model, state, env) {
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
  const SECTIONS = Object.freeze({
    hero: section(ovHero),
    overviewTiles: section(ovTiles),
    collectionRings: section(ovRings),
    researching: section(ovResearching),
    tournamentsMini: section(ovTournaments),
    loadout: section(ovLoadout),
    tiers: section(battleTiers),
    tournaments: section(battleTournaments),
    cards: section(notBuilt(['cards'], 'Cards')),
    modules: section(notBuilt(['modules'], 'Modules')),
    uws: section(notBuilt(['ultimateWeapons'], 'Ultimate Weapons')),
    relics: section(notBuilt(['relics'], 'Relics')),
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

  // A card's description with its value in place of each standalone "x".
  function cardText(card) {
    const c = obj(card);
    const description = typeof c.description === 'string' ? c.description : '';
    if (c.value === null || c.value === undefined || c.value === '') return description;
    const value = c.valueType === 'multiplier' ? '×' + String(c.value).replace(/^×/, '') : String(c.value);
    return description.replace(/(^|[ +(])x(?=%|[ .,)]|$)/g, (match, before) => before + value);
  }
