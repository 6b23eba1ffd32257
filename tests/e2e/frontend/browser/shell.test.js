// The page shell in headless Chromium with the stand-in page API: skeleton, version, rail, routes, start-up
// and polls, fetchers, header, connection, and the security policy.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, openPage } = require('../support/browser.js');

let session;
test.before(async () => {
  session = await launchBrowser({ road: 'shell' });
});
test.after(async () => {
  if (session) await session.close();
});

const stub = (page) => page.evaluate(() => window.__stubPageApi.calls);
const spyCalls = (page, name) => page.evaluate((spyName) => window.__spyCalls[spyName], name);
// Each evaluation is a task of its own, so the replies' promise chains have run by its end (no timer: the
// clock may be paused).
const settle = async (page) => {
  for (let i = 0; i < 3; i += 1) await page.evaluate(() => 0);
};

async function withPage(options, body) {
  const opened = await openPage(session, options);
  try {
    // The load event that goto waits for comes after the start-up on the content-loaded event.
    assert.equal(await opened.page.evaluate(() => appInitialized), true);
    await body(opened.page, opened);
  } finally {
    await opened.close();
  }
}

// [selector, facts]: text, attributes (null: absent), hidden, disabled, tag.
const SKELETON = [
  ['html', { attrs: { lang: 'en' } }],
  ['meta[charset]', { attrs: { charset: 'UTF-8' } }],
  ['meta[name="viewport"]', { attrs: { content: 'width=device-width, initial-scale=1.0' } }],
  ['meta[name="description"]', { attrs: { content: 'Corvane desktop helper for The Tower automation' } }],
  ['title', { text: 'Corvane' }],
  ['link[rel="stylesheet"]', { attrs: { href: '/styles.css' } }],
  ['#app-frame', { tag: 'DIV', attrs: { class: 'app-frame' } }],
  ['#global-header', { tag: 'HEADER', attrs: { class: 'global-header' } }],
  ['#global-header > .brand-lockup > #brand-mark', { tag: 'SPAN', attrs: { class: 'brand-mark', 'aria-hidden': 'true' } }],
  ['.brand-lockup > .brand-name', { tag: 'SPAN', text: 'Corvane' }],
  ['.brand-lockup > #app-version', { tag: 'SPAN', attrs: { class: 'version-chip', 'aria-label': 'App version' } }],
  ['.header-statuses > .status-group:nth-child(1) > .status-label', { text: 'Automation' }],
  ['.header-statuses > .status-group:nth-child(1) > #engine-badge', { attrs: { class: 'pill pill-muted' } }],
  ['#engine-badge > .pill-dot + #engine-badge-text', { text: 'Stopped' }],
  ['.header-statuses > .status-group:nth-child(2) > .status-label', { text: 'Backend' }],
  ['.header-statuses > .status-group:nth-child(2) > #ws-indicator', { attrs: { class: 'pill pill-danger' } }],
  ['#ws-indicator > #ws-dot.pill-dot + #ws-label', { text: 'Offline' }],
  [
    '.header-actions > #update-header-btn',
    {
      tag: 'BUTTON',
      text: 'Update available',
      hidden: true,
      attrs: { class: 'btn btn-subtle btn-sm', 'data-action': 'open-update-download', 'aria-label': 'Download update' },
    },
  ],
  [
    '.header-actions > #engine-toggle-btn',
    {
      tag: 'BUTTON',
      text: 'Start automation',
      disabled: true,
      attrs: { class: 'btn btn-primary', 'data-action': 'toggle-engine', 'aria-label': 'Start automation' },
    },
  ],
  ['#app-frame > .app-main > nav#rail', { attrs: { class: 'rail', 'aria-label': 'Primary' } }],
  ['.app-main > main#view-root', { attrs: { class: 'content', tabindex: '-1' } }],
];

test('the skeleton as served, before any script has run', async () => {
  const opened = await openPage(session, {});
  try {
    // The served markup itself, read without the page's scripts.
    const response = await opened.page.request.get(session.origin + '/index.html');
    const html = await response.text();
    const scratch = await opened.context.newPage();
    await scratch.setContent(html.replace(/<script[^>]*><\/script>/g, ''));
    for (const [selector, facts] of SKELETON) {
      const found = await scratch.evaluate((sel) => {
        const element = document.querySelector(sel);
        if (!element) return null;
        const attrs = {};
        for (const attribute of element.attributes) attrs[attribute.name] = attribute.value;
        return { tag: element.tagName, text: element.textContent.trim(), attrs, hidden: element.hidden, disabled: element.disabled };
      }, selector);
      assert.ok(found, selector);
      if (facts.tag) assert.equal(found.tag, facts.tag, selector);
      if (facts.text !== undefined) assert.equal(found.text, facts.text, selector);
      for (const [name, value] of Object.entries(facts.attrs || {})) assert.equal(found.attrs[name], value, `${selector} ${name}`);
      assert.equal(found.hidden, Boolean(facts.hidden), `${selector} hidden`);
      assert.equal(Boolean(found.disabled), Boolean(facts.disabled), `${selector} disabled`);
    }
    const scripts = [...html.matchAll(/<script([^>]*)><\/script>/g)].map((match) => match[1].trim());
    assert.deepEqual(scripts, ['src="/transport.js"', 'src="/app.js"']);
    assert.match(html, /<script src="\/app.js"><\/script>\s*<\/body>/);
    const favicon = await scratch.evaluate(() => document.querySelector('link[rel="icon"]').getAttribute('href'));
    assert.match(favicon, /^data:image\/svg\+xml,/);
    const icon = decodeURIComponent(favicon.slice('data:image/svg+xml,'.length));
    assert.match(icon, /viewBox='0 0 26 26'/);
    for (const fragment of ["x='3' y='3' width='20' height='20' rx='6' fill='#6b8cff' opacity='0.2'", "x='9' y='8' width='8'", "x='8' y='11.5' width='10'", "x='7' y='15' width='12'"]) {
      assert.ok(icon.includes(fragment), fragment);
    }
    await scratch.close();
  } finally {
    await opened.close();
  }
});

test('the brand mark and the version', async () => {
  await withPage({ stub: { replies: { get_app_info: { hold: true } } } }, async (page) => {
    const mark = await page.evaluate(() => {
      const svg = document.querySelector('#brand-mark svg');
      const stops = [...svg.querySelectorAll('linearGradient stop')].map((stop) => stop.getAttribute('stop-color'));
      return { width: svg.getAttribute('width'), height: svg.getAttribute('height'), viewBox: svg.getAttribute('viewBox'), gradient: svg.querySelector('linearGradient').id, stops };
    });
    assert.deepEqual(mark, { width: '22', height: '22', viewBox: '0 0 26 26', gradient: 'qz-mark-22', stops: ['#6b8cff', '#a78bfa'] });
    assert.equal(await page.textContent('#app-version'), '…');
    await page.evaluate(() => window.__stubPageApi.release('get_app_info', { name: 'Corvane', version: '1.31.0.0', display: 'v1.31.0.0', raw: '1.31.0+0' }));
    await page.waitForFunction(() => document.getElementById('app-version').textContent !== '…');
    assert.equal(await page.textContent('#app-version'), 'v1.31.0.0');
    assert.equal(await page.textContent('#rail-build'), 'build 1.31.0.0 · local');

    const applied = await page.evaluate(() => {
      const results = [];
      appInfo.version = '';
      appInfo.display = '';
      appInfo.name = 'Corvane';
      applyAppInfo({ version: '1.31.0.0' });
      results.push(document.getElementById('app-version').textContent);
      applyAppInfo(['v9']);
      results.push(document.getElementById('app-version').textContent);
      results.push(appInfo.name);
      applyAppInfo({ name: 'Other' });
      results.push(appInfo.name, appInfo.version, document.getElementById('app-version').textContent);
      return results;
    });
    assert.deepEqual(applied, ['v1.31.0.0', 'v1.31.0.0', 'Corvane', 'Other', '1.31.0.0', 'v1.31.0.0']);
  });
});

const RAIL = [
  ['Main', [['dashboard', 'Dashboard', 'dash'], ['controls', 'Controls', 'device'], ['automations', 'Automations', 'bolt'], ['upgrades', 'Upgrades', 'gear'], ['claims', 'Claims', 'gem'], ['quests', 'Quests', 'flag']]],
  ['Account', [['profile', 'Game Profile', 'log'], ['paths', 'Upgrade Paths', 'trend']]],
  ['System', [['onboarding', 'Setup', 'setup'], ['settings', 'Settings', 'gear'], ['log', 'Activity Log', 'log'], ['support', 'Support', 'help']]],
];

async function readRail(page) {
  return page.evaluate(() =>
    [...document.getElementById('rail').children].map((element) => {
      if (element.classList.contains('rail-section')) return { heading: element.textContent };
      if (element.classList.contains('rail-footer')) return { footer: [...element.children].map((line) => line.textContent) };
      return {
        route: element.dataset.route,
        label: element.getAttribute('aria-label'),
        title: element.title,
        text: element.querySelector('.rail-text').textContent,
        icon: element.querySelector('.rail-icon').innerHTML,
        badge: element.querySelector('.rail-badge') ? element.querySelector('.rail-badge').textContent : null,
        active: element.classList.contains('active'),
        current: element.getAttribute('aria-current'),
        action: element.dataset.action,
        type: element.type,
      };
    })
  );
}

test('the rail: order, icons, active item, badges and footer', async () => {
  const automations = [
    { name: 'static_gem', enabled: true },
    { name: 'moving_gem', enabled: false },
    { name: 'mystery', enabled: false },
    { name: 'claim_daily_gems', enabled: false },
    { name: 'farm_nuke', enabled: false },
  ];
  await withPage({ stub: { replies: { list_automations: { value: automations } } } }, async (page) => {
    await page.waitForFunction(() => automationsSnapshot.length === 5);
    const icons = await page.evaluate(() => {
      const drawn = {};
      for (const name of Object.keys(ICONS)) {
        const scratch = document.createElement('span');
        scratch.innerHTML = ICONS[name];
        drawn[name] = scratch.innerHTML;
      }
      return drawn;
    });
    const rail = await readRail(page);
    const expected = [];
    for (const [heading, items] of RAIL) {
      expected.push({ heading });
      for (const [route, label, iconName] of items) {
        const badge = { automations: '3', claims: '1', quests: '1' }[route] || null;
        const active = route === 'dashboard';
        // No title: the window's tooltip for one would open over the next entry (the page's own tooltip instead).
        expected.push({ route, label, title: '', text: label, icon: icons[iconName], badge, active, current: active ? 'page' : null, action: 'set-route', type: 'button' });
      }
    }
    expected.push({ footer: ['build 1.31.0.0 · local', '1 automation enabled', '0 quests enabled', '1 automations enabled'] });
    assert.deepEqual(rail, expected);

    // A redraw with nothing changed keeps the rail's elements, so keyboard focus on an item survives the polls.
    const kept = await page.evaluate(() => {
      const item = document.querySelector('.rail-item[data-route="log"]');
      item.focus();
      renderRail();
      return [document.querySelector('.rail-item[data-route="log"]') === item, document.activeElement === item];
    });
    assert.deepEqual(kept, [true, true]);
    // A redraw that changes the rail (a badge's count) gives the focused entry's successor the focus: a
    // keyboard user on the rail keeps their place when a snapshot arrives.
    const moved = await page.evaluate(() => {
      const item = document.querySelector('.rail-item[data-route="log"]');
      item.focus();
      automationsSnapshot = [...automationsSnapshot, { name: 'restart_run', enabled: true }];
      renderRail();
      const again = document.querySelector('.rail-item[data-route="log"]');
      return [again !== item, document.activeElement === again];
    });
    assert.deepEqual(moved, [true, true]);

    const footers = await page.evaluate(() => {
      const lines = (list) => {
        automationsSnapshot = list;
        renderRail();
        return [...document.querySelectorAll('.rail-footer > *')].slice(1).map((line) => line.textContent);
      };
      return [
        lines([{ name: 'static_gem', enabled: false }]),
        lines([{ name: 'farm_nuke', enabled: true }]),
        lines([{ name: 'farm_nuke', enabled: true }, { name: 'static_gem', enabled: true }, { name: 'x', enabled: true }]),
      ];
    });
    assert.deepEqual(footers, [
      ['0 automations enabled', '0 quests enabled', '0 automations enabled'],
      ['0 automations enabled', '1 quest enabled', '1 automations enabled'],
      ['2 automations enabled', '1 quest enabled', '3 automations enabled'],
    ]);
  });
});

// The pointer moved down the rail, clicking each entry as soon as it is over it: the label shows beside the
// rail at the entry's height, never over the rail, and the click opens the entry's route; wide and collapsed.
test("the rail's tooltip sits beside the rail and every click down the rail opens its route", async () => {
  for (const viewport of [{ width: 1200, height: 900 }, { width: 760, height: 900 }]) {
    await withPage({ viewport }, async (page) => {
      const rail = await page.evaluate(() => {
        const box = document.getElementById('rail').getBoundingClientRect();
        return { right: box.right };
      });
      const routes = await page.evaluate(() => [...document.querySelectorAll('.rail-item')].map((item) => item.dataset.route));
      const seen = [];
      for (const route of routes) {
        const item = await page.evaluate((wanted) => {
          const box = document.querySelector('.rail-item[data-route="' + wanted + '"]').getBoundingClientRect();
          return { x: box.x, y: box.y, width: box.width, height: box.height, label: document.querySelector('.rail-item[data-route="' + wanted + '"]').getAttribute('aria-label') };
        }, route);
        // From the entry's top edge to its middle, as a hand moving down the rail does, then a click at once.
        await page.mouse.move(item.x + item.width / 2, item.y + 2);
        await page.mouse.move(item.x + item.width / 2, item.y + item.height / 2, { steps: 3 });
        const tip = await page.evaluate(() => {
          const element = document.getElementById('rail-tip');
          if (!element || element.hidden) return null;
          const box = element.getBoundingClientRect();
          return { text: element.textContent, left: box.left, top: box.top, bottom: box.bottom, pointer: getComputedStyle(element).pointerEvents };
        });
        await page.mouse.down();
        await page.mouse.up();
        const active = await page.evaluate(() => document.querySelector('.rail-item.active').dataset.route);
        seen.push({ route, active, tip: tip && { text: tip.text, beside: tip.left >= rail.right, level: tip.top < item.y + item.height && tip.bottom > item.y, pointer: tip.pointer } });
      }
      assert.deepEqual(
        seen,
        await page.evaluate(
          (list) =>
            list.map((route) => ({ route, active: route, tip: { text: document.querySelector('.rail-item[data-route="' + route + '"]').getAttribute('aria-label'), beside: true, level: true, pointer: 'none' } })),
          routes
        ),
        'viewport ' + viewport.width
      );
    });
  }
});

test('routes: stored, unknown, unavailable storage and navigation', async (t) => {
  await t.test('an unknown stored route opens the dashboard and stays stored', async () => {
    const beforeLoad = (page) => page.addInitScript(() => localStorage.setItem('corvane.activeRoute', 'nonsense'));
    await withPage({ beforeLoad }, async (page) => {
      assert.equal(await page.textContent('#view-root .page-title'), 'Dashboard');
      assert.equal(await page.evaluate(() => activeRoute), 'dashboard');
      assert.equal(await page.evaluate(() => localStorage.getItem('corvane.activeRoute')), 'nonsense');
    });
  });

  await t.test('storage that throws opens the dashboard without a page error', async () => {
    const beforeLoad = (page) =>
      page.addInitScript(() =>
        Object.defineProperty(window, 'localStorage', {
          get() {
            throw new Error('storage denied');
          },
        })
      );
    await withPage({ beforeLoad }, async (page, opened) => {
      assert.equal(await page.textContent('#view-root .page-title'), 'Dashboard');
      await page.evaluate(() => setRoute('log'));
      assert.equal(await page.textContent('#view-root .page-title'), 'Activity log');
      assert.deepEqual(opened.record.pageErrors, []);
    });
  });

  await t.test('setRoute stores, draws, focuses without scrolling; a reload returns; an empty route does nothing', async () => {
    await withPage({}, async (page) => {
      // With the view pushed below the fold a plain focus() scrolls it into view; setRoute's does not.
      const scrolled = await page.evaluate(() => {
        const spacer = document.createElement('div');
        spacer.style.height = '3000px';
        document.body.prepend(spacer);
        const offset = () => document.documentElement.scrollTop + document.body.scrollTop;
        const root = document.getElementById('view-root');
        root.focus();
        const plain = offset();
        root.blur();
        document.documentElement.scrollTop = 0;
        document.body.scrollTop = 0;
        setRoute('settings');
        const routed = offset();
        spacer.remove();
        return { plain, routed };
      });
      assert.ok(scrolled.plain > 0, 'a plain focus() scrolls the pushed-down view');
      assert.equal(scrolled.routed, 0);
      assert.equal(await page.evaluate(() => localStorage.getItem('corvane.activeRoute')), 'settings');
      assert.equal(await page.textContent('#view-root .settings-view .page-title'), 'Settings');
      assert.ok(await page.$('#view-root .settings-view #global-settings'));
      assert.equal(await page.evaluate(() => document.activeElement.id), 'view-root');
      assert.equal(await page.getAttribute('.rail-item.active', 'data-route'), 'settings');
      await page.evaluate(() => setRoute(''));
      assert.equal(await page.evaluate(() => activeRoute), 'settings');
      await page.reload();
      await page.waitForFunction(() => appInitialized);
      assert.equal(await page.textContent('#view-root .page-title'), 'Settings');
    });
  });

  await t.test('each route shows its page class and rail label', async () => {
    await withPage({}, async (page) => {
      const seen = await page.evaluate(() =>
        ['dashboard', 'controls', 'automations', 'upgrades', 'claims', 'quests', 'profile', 'paths', 'onboarding', 'settings', 'log', 'support'].map((route) => {
          setRoute(route);
          const root = document.getElementById('view-root').firstElementChild;
          const title = root.querySelector('.page-title');
          return [route, root.className, title ? title.textContent : null];
        })
      );
      assert.deepEqual(seen, [
        ['dashboard', 'scroll-area dashboard-view', 'Dashboard'],
        // The viewer's layout has no page heading.
        ['controls', 'scroll-area controls-screen', null],
        ['automations', 'scroll-area automation-view', 'Automations'],
        ['upgrades', 'scroll-area automation-view', 'Upgrades'],
        ['claims', 'scroll-area automation-view', 'Claims'],
        ['quests', 'scroll-area automation-view', 'Quests'],
        ['profile', 'scroll-area profile-view gp-root', 'Game Profile'],
        ['paths', 'scroll-area paths-view gp-root', 'Upgrade Paths'],
        ['onboarding', 'scroll-area setup-view', 'Setup'],
        ['settings', 'scroll-area settings-view', 'Settings'],
        // The page's own heading; the rail says "Activity Log".
        ['log', 'scroll-area activity-log-view', 'Activity log'],
        ['support', 'scroll-area support-view', 'Support'],
      ]);
    });
  });

  await t.test("every page's heading sits where the dashboard's does", async () => {
    await withPage({}, async (page) => {
      const places = await page.evaluate(() =>
        ['dashboard', 'automations', 'upgrades', 'claims', 'quests', 'profile', 'paths', 'onboarding', 'log', 'support'].map((route) => {
          setRoute(route);
          const box = document.querySelector('#view-root .page-title').getBoundingClientRect();
          return [route, Math.round(box.left), Math.round(box.top)];
        })
      );
      const [, left, top] = places[0];
      assert.deepEqual(
        places,
        places.map(([route]) => [route, left, top])
      );
    });
  });

  await t.test('leaving and returning to Controls', async () => {
    const spies = { toggleControls: undefined, restartControlsStreamOnReturn: undefined };
    await withPage({ spies }, async (page) => {
      const result = await page.evaluate(() => {
        setRoute('controls');
        const restarts = window.__spyCalls.restartControlsStreamOnReturn.length;
        controlsOpen = true;
        setRoute('dashboard');
        const toggles = window.__spyCalls.toggleControls.map((call) => call.args);
        setRoute('controls');
        controlsOpen = false;
        controlsResumeOnReturn = true;
        setRoute('log');
        return { restarts, toggles, resume: controlsResumeOnReturn, restartsAfter: window.__spyCalls.restartControlsStreamOnReturn.length };
      });
      assert.deepEqual(result, { restarts: 1, toggles: [[false, { resumeOnReturn: true }]], resume: false, restartsAfter: 2 });
    });
  });
});

test('start-up calls, a second start-up, and the polls on the clock', async () => {
  const spies = { fetchDeviceControls: undefined, fetchUpdateStatus: undefined, checkForUpdates: undefined, fetchGameProfile: undefined };
  await withPage({ clock: true, spies }, async (page) => {
    await settle(page);
    const commands = () => page.evaluate(() => window.__stubPageApi.commands());
    const first = await stub(page);
    assert.deepEqual(
      first.map((call) => call.command),
      ['get_app_info', 'get_engine_status', 'list_automations', 'get_stats', 'get_claims', 'get_settings']
    );
    assert.deepEqual(first[4].args, { limit: 10, offset: 0 });
    assert.equal((await spyCalls(page, 'fetchDeviceControls')).length, 1);
    assert.equal((await spyCalls(page, 'fetchUpdateStatus')).length, 1);

    await page.evaluate(() => initCorvaneApp());
    assert.equal((await commands()).length, 6);
    assert.equal((await spyCalls(page, 'fetchDeviceControls')).length, 1);

    const count = async (command) => (await commands()).filter((name) => name === command).length;
    await page.clock.runFor(1199);
    assert.deepEqual(await spyCalls(page, 'checkForUpdates'), []);
    await page.clock.runFor(1);
    assert.deepEqual(await spyCalls(page, 'checkForUpdates'), [{ length: 1, args: [{ silent: true }] }]);

    await page.clock.runFor(5000 - 1200);
    assert.equal(await count('get_engine_status'), 2);
    await page.clock.runFor(5000);
    assert.equal(await count('get_engine_status'), 3);
    assert.equal(await count('get_stats'), 2);
    assert.equal((await spyCalls(page, 'fetchGameProfile')).length, 0);

    await page.evaluate(() => setRoute('profile'));
    const onEntry = (await spyCalls(page, 'fetchGameProfile')).length;
    await page.clock.runFor(3000);
    assert.equal((await spyCalls(page, 'fetchGameProfile')).length, onEntry + 1);
    await page.evaluate(() => setRoute('dashboard'));
    await page.clock.runFor(3000);
    assert.equal((await spyCalls(page, 'fetchGameProfile')).length, onEntry + 1);

    await page.clock.fastForward(21600000 - 16000);
    const checks = await spyCalls(page, 'checkForUpdates');
    assert.equal(checks.length, 2);
    assert.deepEqual(checks[1].args, [{ silent: true }]);
  });
});

test('fetchers', async (t) => {
  await t.test('engine status, then the automation statuses only', async () => {
    const spies = { setEngineStatus: undefined, renderAutomationStatuses: undefined, renderAutomations: undefined };
    const replies = { get_engine_status: { value: { running: 1, uptime_seconds: 5 } }, list_automations: { value: [{ name: 'static_gem' }] } };
    await withPage({ spies, stub: { replies } }, async (page) => {
      await page.waitForFunction(() => automationsSnapshot.length === 1);
      await page.evaluate(() => {
        window.__spy('renderAutomationStatuses');
        window.__spy('renderAutomations');
        window.__spy('setEngineStatus');
        return fetchEngineStatus();
      });
      assert.deepEqual(await spyCalls(page, 'setEngineStatus'), [{ length: 2, args: [true, { running: 1, uptime_seconds: 5 }] }]);
      assert.equal((await spyCalls(page, 'renderAutomationStatuses')).length, 1);
      assert.equal((await spyCalls(page, 'renderAutomations')).length, 0);
    });
  });

  await t.test('of two overlapping automation fetches only the later is drawn', async () => {
    await withPage({ spies: { renderAutomations: undefined } }, async (page) => {
      await page.evaluate(() => {
        window.__stubPageApi.setReply('list_automations', { hold: true });
        window.__spy('renderAutomations');
        window.__first = fetchAutomations();
        window.__second = fetchAutomations();
      });
      await page.evaluate(() => window.__stubPageApi.releaseLast('list_automations', [{ name: 'later' }]));
      await page.evaluate(() => window.__second);
      await page.evaluate(() => window.__stubPageApi.release('list_automations', [{ name: 'earlier' }]));
      await page.evaluate(() => window.__first);
      assert.deepEqual(await page.evaluate(() => automationsSnapshot), [{ name: 'later' }]);
      assert.deepEqual(await spyCalls(page, 'renderAutomations'), [{ length: 1, args: [[{ name: 'later' }]] }]);
    });
  });

  await t.test('a failed stats or claims fetch keeps the snapshot and reports the error state', async () => {
    const replies = {
      get_stats: { sequence: [{ value: { total_claims: 4 } }, { reject: 'db down' }] },
      get_claims: { sequence: [{ value: [{ id: 1, timestamp: '2026-01-01T00:00:00Z' }] }, { reject: 'db down' }] },
    };
    await withPage({ stub: { replies }, spies: { renderStats: undefined, renderClaims: undefined } }, async (page, opened) => {
      await page.waitForFunction(() => statsFetchState === 'ready' && claimsFetchState === 'ready');
      await page.evaluate(() => Promise.all([fetchStats(), fetchClaims()]));
      const state = await page.evaluate(() => ({ statsSnapshot, statsFetchState, claimsSnapshot, claimsFetchState }));
      assert.deepEqual(state, {
        statsSnapshot: { total_claims: 4 },
        statsFetchState: 'error',
        claimsSnapshot: [{ id: 1, timestamp: '2026-01-01T00:00:00Z' }],
        claimsFetchState: 'error',
      });
      assert.deepEqual((await spyCalls(page, 'renderStats')).at(-1), { length: 0, args: [] });
      assert.deepEqual((await spyCalls(page, 'renderClaims')).at(-1), { length: 0, args: [] });
      const warnings = opened.record.console.filter((message) => message.type === 'warning').map((message) => message.text);
      assert.ok(warnings.includes('Failed to fetch stats: db down'), warnings.join('\n'));
      assert.ok(warnings.includes('Failed to fetch claims: db down'), warnings.join('\n'));
    });
  });

  await t.test('a replacing claims fetch drops claims the reply no longer has', async () => {
    const claim = (id, second) => ({ id, timestamp: '2026-01-01T00:00:0' + second + 'Z' });
    const replies = { get_claims: { sequence: [{ value: [claim(1, 1), claim(2, 2)] }, { value: [claim(3, 3)] }, { value: [claim(3, 3)] }] } };
    await withPage({ stub: { replies } }, async (page) => {
      await page.waitForFunction(() => claimsFetchState === 'ready');
      const merged = await page.evaluate(() => fetchClaims().then(() => claimsSnapshot.map((entry) => entry.id)));
      const replaced = await page.evaluate(() => fetchClaims({ replace: true }).then(() => claimsSnapshot.map((entry) => entry.id)));
      assert.deepEqual(merged, [3, 2, 1]);
      assert.deepEqual(replaced, [3]);
    });
  });

  await t.test('a changed device invalidates the game profile; empty and absent are the same', async () => {
    const replies = { get_settings: { sequence: [{ value: { adb_device: 'a' } }, { value: { adb_device: 'b' } }, { value: { adb_device: '' } }, { value: {} }, { value: { adb_device: '' } }] } };
    await withPage({ stub: { replies }, spies: { invalidateGameProfile: undefined } }, async (page) => {
      await page.waitForFunction(() => settingsLoaded);
      const counts = await page.evaluate(async () => {
        const seen = [window.__spyCalls.invalidateGameProfile.length];
        for (let i = 0; i < 4; i += 1) {
          await fetchSettings();
          seen.push(window.__spyCalls.invalidateGameProfile.length);
        }
        return seen;
      });
      // start-up "" → "a", then "a" → "b", "b" → "", "" → absent, absent → "".
      assert.deepEqual(counts, [1, 2, 3, 3, 3]);
    });
  });
});

test('the header', async () => {
  await withPage({ spies: { isUpdateNoticeVisible: false } }, async (page) => {
    const states = [
      [false, false, false],
      [true, false, true],
      [false, true, true],
      [true, true, false],
    ];
    for (const [starting, running, connected] of states) {
      const header = await page.evaluate(
        ([s, r, c]) => {
          engineStarting = s;
          engineRunning = r;
          backendConnected = c;
          updateHeaderStatus();
          const button = document.getElementById('engine-toggle-btn');
          return {
            engine: document.getElementById('engine-badge').className,
            engineText: document.getElementById('engine-badge-text').textContent,
            backend: document.getElementById('ws-indicator').className,
            dot: document.getElementById('ws-dot').classList.contains('connected'),
            backendText: document.getElementById('ws-label').textContent,
            button: button.className,
            label: button.getAttribute('aria-label'),
            icon: button.querySelector('svg').outerHTML === new DOMParser().parseFromString(icon(s || r ? 'stop' : 'play'), 'text/html').body.firstChild.outerHTML,
            text: button.textContent,
            disabled: button.disabled,
            title: button.getAttribute('title'),
          };
        },
        [starting, running, connected]
      );
      const stopping = starting || running;
      assert.deepEqual(header, {
        engine: starting ? 'pill pill-warn' : running ? 'pill pill-ok' : 'pill pill-muted',
        engineText: starting ? 'Starting' : running ? 'Running' : 'Stopped',
        backend: connected ? 'pill pill-ok' : 'pill pill-danger',
        dot: connected,
        backendText: connected ? 'Connected' : 'Offline',
        button: stopping ? 'btn btn-danger' : 'btn btn-primary',
        label: stopping ? 'Stop automation' : 'Start automation',
        icon: true,
        text: stopping ? ' Stop automation' : ' Start automation',
        disabled: false,
        title: null,
      });
    }

    const notice = (visible) =>
      page.evaluate((show) => {
        window.__spy('isUpdateNoticeVisible', show);
        updateStatusSnapshot.latest_version = show ? '2.0.0' : '<img src=x>';
        renderHeaderUpdateNotice();
        const button = document.getElementById('update-header-btn');
        return {
          hidden: button.hidden,
          display: getComputedStyle(button).display,
          ariaHidden: button.getAttribute('aria-hidden'),
          tabIndex: button.tabIndex,
          text: button.textContent,
          firstIsDownload: Boolean(button.firstElementChild) && button.firstElementChild.outerHTML.includes('M8 2v8'),
          images: button.querySelectorAll('img').length,
          html: button.innerHTML,
        };
      }, visible);
    const shown = await notice(true);
    assert.equal(shown.hidden, false);
    assert.notEqual(shown.display, 'none');
    assert.equal(shown.ariaHidden, null);
    assert.equal(shown.tabIndex, 0);
    assert.equal(shown.text, ' Update 2.0.0');
    assert.equal(shown.firstIsDownload, true);
    const hidden = await notice(false);
    assert.deepEqual(
      { hidden: hidden.hidden, display: hidden.display, ariaHidden: hidden.ariaHidden, tabIndex: hidden.tabIndex, html: hidden.html },
      { hidden: true, display: 'none', ariaHidden: 'true', tabIndex: -1, html: '' }
    );
    const hostile = await page.evaluate(() => {
      updateStatusSnapshot.latest_version = '<img src=x>';
      window.__spy('isUpdateNoticeVisible', true);
      renderHeaderUpdateNotice();
      const button = document.getElementById('update-header-btn');
      return { images: button.querySelectorAll('img').length, text: button.textContent };
    });
    assert.deepEqual(hostile, { images: 0, text: ' Update <img src=x>' });
  });
});

test('the connection', async (t) => {
  await t.test('registration shows Connected and logs it', async () => {
    await withPage({}, async (page) => {
      await page.waitForFunction(() => backendConnected);
      assert.equal(await page.textContent('#ws-label'), 'Connected');
      const entries = await page.evaluate(() => logEntries.map((entry) => [entry.message, entry.className]));
      assert.deepEqual(entries, [['Connected to backend', 'event-engine']]);
      await page.evaluate(() => window.__stubPageApi.emit({ event: 'x' }));
    });
  });

  await t.test('a refused registration stays Offline without a retry', async () => {
    await withPage({ clock: true, stub: { listen: 'reject' } }, async (page) => {
      await settle(page);
      await page.clock.runFor(10000);
      assert.equal(await page.textContent('#ws-label'), 'Offline');
      assert.equal(await page.evaluate(() => window.__stubPageApi.listeners.length), 1);
    });
  });

  await t.test('without the page API the socket to /ws is retried 3 s after it fails', async () => {
    const opened = await openPage(session, { stub: false });
    const sockets = [];
    opened.page.on('websocket', (socket) => sockets.push(socket.url()));
    try {
      await opened.page.waitForFunction(
        () => typeof logEntries !== 'undefined' && logEntries.some((entry) => entry.message === 'Disconnected from backend; reconnecting in 3s'),
        null,
        { timeout: 30000 }
      );
      assert.equal(await opened.page.textContent('#ws-label'), 'Offline');
      await opened.page.waitForFunction(() => logEntries.filter((entry) => entry.message.startsWith('Disconnected')).length >= 2, null, { timeout: 30000 });
      assert.ok(sockets.length >= 1);
      assert.ok(sockets.every((url) => url === session.origin.replace('http', 'ws') + '/ws'), sockets.join(' '));
      assert.equal(await opened.page.evaluate(() => logEntries[0].className), 'event-engine');
    } finally {
      await opened.close();
    }
  });
});

test('security: no policy violation, no inline handler', async () => {
  await withPage({}, async (page) => {
    const routes = ['dashboard', 'controls', 'automations', 'upgrades', 'claims', 'quests', 'profile', 'paths', 'onboarding', 'settings', 'log', 'support'];
    const handlers = await page.evaluate(async (all) => {
      const found = new Set();
      const scan = () => {
        for (const element of document.querySelectorAll('*')) {
          for (const attribute of element.attributes) if (/^on/i.test(attribute.name)) found.add(element.tagName + ' ' + attribute.name);
        }
      };
      for (const route of all) {
        setRoute(route);
        scan();
      }
      const answer = confirmDialog({ title: 't', message: 'm' });
      scan();
      document.querySelector('.confirm-dialog [data-confirm="cancel"]').click();
      await answer;
      await new Promise((done) => setTimeout(done, 50));
      return [...found];
    }, routes);
    assert.deepEqual(handlers, []);
    assert.deepEqual(await page.evaluate(() => window.__violations || []), []);
  });
});
