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
    battle: notBuilt(['battle'], 'Battle'),
    collections: renderCollections,
    builds: notBuilt(['workshop'], 'Builds'),
    year: notBuilt(['year'], 'Year in Review'),
    lifetime: notBuilt(['lifetime'], 'Lifetime stats'),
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
    tiers: section(notBuilt(['tiers'], 'Tiers')),
    tournaments: section(notBuilt(['tournaments'], 'Tournaments')),
    cards: section(renderCards),
    modules: section(renderModules),
    uws: section(renderWeapons),
    relics: section(renderRelics),
    workshop: section(notBuilt(['workshop'], 'Workshop')),
    labs: section(notBuilt(['labs'], 'Labs')),
    guardian: section(notBuilt(['guardian'], 'Guardian')),
    bots: section(notBuilt(['bots'], 'Bots')),
    perks: section(notBuilt(['perks'], 'Perks')),
    milestones: section(notBuilt(['milestones'], 'Milestones')),
    presets: section(notBuilt(['presets'], 'Presets')),
    year: section(notBuilt(['year'], 'Year in Review')),
    lifetime: section(notBuilt(['lifetime'], 'Lifetime stats')),
  });

  // The research calendar: 52 whole weeks and the current one, Sunday first, five levels of activity.
  const MONTH_NAMES = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const dayKey = (date) =>
    date.getFullYear() + '-' + String(date.getMonth() + 1).padStart(2, '0') + '-' + String(date.getDate()).padStart(2, '0');
  function heatmap(dayCounts, now) {
    const counts = new Map();
    if (isArray(dayCounts)) {
      for (const entry of dayCounts) {
        const e = obj(entry);
        if (typeof e.day === 'string') counts.set(e.day, num(e.count));
      }
    } else {
      for (const key of Object.keys(obj(dayCounts))) counts.set(key, num(dayCounts[key]));
    }
    const endSource = isDate(now) ? now : new Date(isNum(now) ? now : Date.now());
    const end = new Date(endSource.getFullYear(), endSource.getMonth(), endSource.getDate());
    const start = new Date(end.getFullYear(), end.getMonth(), end.getDate() - 7 * 52 - end.getDay());
    const max = Math.max(1, ...counts.values());
    const weeks = [];
    const labels = [];
    for (let day = new Date(start); day <= end; day = new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1)) {
      if (day.getDay() === 0 || weeks.length === 0) weeks.push([]);
      const week = weeks.length - 1;
      // A month's label sits over the column of its first shown day within its first seven days.
      if (day.getDate() <= 7 && !labels.some((label) => label.month === day.getMonth() && label.year === day.getFullYear())) {
        labels.push({ week, month: day.getMonth(), year: day.getFullYear() });
      }
      const count = counts.get(dayKey(day)) || 0;
      const level = count > 0 ? Math.min(4, Math.ceil((count / max) * 4)) : 0;
      const title = MONTH_NAMES[day.getMonth()] + ' ' + day.getDate() + ': ' + whole(count) + (count === 1 ? ' level' : ' levels');
      weeks[week].push('<i class="gp-heat-' + level + '" title="' + esc(title) + '"></i>');
    }
    const monthRow = weeks
      .map((w, index) => {
        const label = labels.find((entry) => entry.week === index);
        return '<span>' + (label ? MONTH_NAMES[label.month] : '') + '</span>';
      })
      .join('');
    return (
      '<div class="gp-heatmap"><div class="gp-heat-months">' + monthRow + '</div><div class="gp-heat-grid">' +
      weeks.map((w) => '<div class="gp-heat-week">' + w.join('') + '</div>').join('') + '</div></div>'
    );
  }
