// The pages as the page scripts draw them over the program's own table, at the window's default 1200 × 900 and
// at its minimum 800 × 600: element boxes measured against each other, so that nothing overlaps and neighbours
// keep the gaps of the pages' spacing rules. A screenshot of each checked state is kept as test output.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { launchBrowser, openPage, outputDir } = require('../support/browser.js');

const SIZES = [
  [1200, 900],
  [800, 600],
];

let session;
test.before(async () => {
  session = await launchBrowser({ road: 'shell' });
});
test.after(async () => {
  if (session) await session.close();
});

async function atEachSize(options, body) {
  for (const [width, height] of SIZES) {
    const opened = await openPage(session, Object.assign({ viewport: { width, height } }, options));
    try {
      await opened.page.waitForFunction(() => typeof appInitialized !== 'undefined' && appInitialized);
      await body(opened.page, width + 'x' + height);
      assert.deepEqual(opened.record.pageErrors, []);
    } finally {
      await opened.close();
    }
  }
}

const shot = (page, name) => page.screenshot({ path: path.join(outputDir(), 'spacing-' + name + '.png') });

// The boxes of the first element of each selector, in page order of the selectors.
const boxes = (page, selectors) =>
  page.evaluate(
    (list) =>
      list.map((selector) => {
        const element = document.querySelector(selector);
        if (!element) throw new Error('no element ' + selector);
        const r = element.getBoundingClientRect();
        return { selector, left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      }),
    selectors,
  );

const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
const show = (value) => JSON.stringify(value);

test('dashboard: the gem icon beside its label, the activity card below the session card, its actions in one row', async () => {
  await atEachSize({}, async (page, size) => {
    await page.evaluate(() => setRoute('dashboard'));
    // Every line box of the label's text, against the corner icon.
    const label = await page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.querySelector('.dashboard-stat-primary .stat-label'));
      return Array.from(range.getClientRects()).map((r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom }));
    });
    const [icon, session, columns, select, button] = await boxes(page, [
      '.dashboard-stat-icon svg',
      '.dashboard-session',
      '.dashboard-columns',
      '#dashboard-activity-filter',
      '.activity-card .card-header [data-route="log"]',
    ]);
    for (const line of label) assert.ok(apart(line, icon), size + ' label ' + show(line) + ' icon ' + show(icon));
    assert.ok(columns.top - session.bottom >= 16, size + ' ' + show({ session, columns }));
    // One row, 10px apart.
    assert.ok(Math.abs((select.top + select.bottom) / 2 - (button.top + button.bottom) / 2) <= 1, size + ' ' + show({ select, button }));
    assert.ok(button.left - select.right >= 10, size + ' ' + show({ select, button }));
    await shot(page, 'dashboard-' + size);
  });
});

test('activity log: the search text starts after its icon, the head buttons stand apart', async () => {
  await atEachSize({}, async (page, size) => {
    await page.evaluate(() => setRoute('log'));
    const [icon, copy, download] = await boxes(page, ['.search-wrap > svg', '#log-copy-btn', '#log-download-btn']);
    const textStart = await page.evaluate(() => {
      const input = document.getElementById('log-filter-text');
      const s = getComputedStyle(input);
      return input.getBoundingClientRect().left + parseFloat(s.borderLeftWidth) + parseFloat(s.paddingLeft);
    });
    assert.ok(textStart - icon.right >= 6, size + ' icon ' + show(icon) + ' text at ' + textStart);
    assert.ok(download.left - copy.right >= 10, size + ' ' + show({ copy, download }));
    // The level select is as tall as the search field, and the field shows its whole placeholder.
    const [search, level] = await boxes(page, ['#log-filter-text', '#log-filter-severity']);
    assert.ok(Math.abs(level.bottom - level.top - (search.bottom - search.top)) <= 2, size + ' ' + show({ search, level }));
    const placeholder = await page.evaluate(() => {
      const input = document.getElementById('log-filter-text');
      const s = getComputedStyle(input);
      const context = document.createElement('canvas').getContext('2d');
      context.font = s.fontWeight + ' ' + s.fontSize + ' ' + s.fontFamily;
      const room = input.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      return { text: context.measureText(input.placeholder).width, room };
    });
    assert.ok(placeholder.text <= placeholder.room, size + ' ' + show(placeholder));
    await shot(page, 'log-' + size);
  });
});

test('support: card contents inset as the titles, text-face labels, drawn check boxes, tool titles over their text, diagnostics wrapped at word ends', async () => {
  await atEachSize({}, async (page, size) => {
    await page.evaluate(() => {
      settingsSnapshot = Object.assign({}, settingsSnapshot, { adb_device: 'SIM123', app_package: 'com.TechTreeGames.TheTower' });
      automationsSnapshot = [{ name: 'workshop_upgrades', enabled: true, status: { state: 'waiting_for_battle', scroll_memory: null, ocr_error: null } }];
      engineStatusSnapshot = {
        perception: { detector: 'model', model_ms: 41.25, fallback_reason: 'none', classes: ['battle_hud', 'static_gem', 'moving_gem', 'lobby'], last_capture: '2026-03-01T10:00:00Z' },
      };
      setRoute('support');
      document.getElementById('support-diagnostics').open = true;
    });
    // Each card's contents start where its title starts.
    const inset = await page.evaluate(() => {
      const cardOf = (element) => element.closest('.card');
      const titleLeft = (card) => {
        const range = document.createRange();
        range.selectNodeContents(card.querySelector('.card-title, summary'));
        return range.getClientRects()[0].left;
      };
      const selectors = [
        'label[for="support-report-description"]',
        '#support-report-description',
        '#support-report-email',
        '#support-report-contact',
        '.support-actions',
        '#support-copy-btn',
        '.support-status-list > dt',
        '.support-version-list > dt',
        '#updates-card .support-actions',
        '.support-tool',
        '#diagnostics-summary',
      ];
      return selectors.map((selector) => {
        const element = document.querySelector(selector);
        const card = cardOf(element);
        const left = element.getBoundingClientRect().left;
        return { selector, left, title: titleLeft(card), cardLeft: card.getBoundingClientRect().left };
      });
    });
    for (const entry of inset) {
      assert.ok(entry.left - entry.cardLeft >= 18, size + ' ' + show(entry));
      assert.ok(Math.abs(entry.left - entry.title) <= 0.5, size + ' ' + show(entry));
    }
    const faces = await page.evaluate(() =>
      ['label[for="support-report-description"]', 'label[for="support-report-email"]', '.page-subtitle'].map(
        (selector) => getComputedStyle(document.querySelector(selector)).fontFamily,
      ),
    );
    assert.deepEqual(faces, [faces[2], faces[2], faces[2]]);
    assert.ok(!/Mono/.test(faces[0]), faces[0]);
    for (const field of ['contact', 'screenshot', 'health']) {
      assert.equal(await page.$eval('#support-report-' + field, (box) => getComputedStyle(box).appearance), 'none', field);
    }
    for (const index of [1, 2]) {
      const [title, text] = await boxes(page, [
        `.support-tool:nth-child(${index}) .support-tool-title`,
        `.support-tool:nth-child(${index}) .support-tool-text`,
      ]);
      assert.ok(text.top >= title.bottom, size + ' ' + show({ title, text }));
    }
    // Each line's label column holds its whole first word.
    const keys = await page.$$eval('#diagnostics-summary .diagnostics-key', (list) => list.map((key) => key.textContent));
    assert.ok(keys.includes('workshop_upgrades '), show(keys));
    for (const key of keys) assert.match(key, /^\S+ +$/);
    // Line by line, every wrapped line of the diagnostics ends at a space, comma, colon, hyphen or a dot before a
    // name and starts under the value column; the text stays the copied summary.
    const wraps = await page.evaluate(() => {
      const found = [];
      // The value column: where the first line's padded label ends.
      const valueLeft = document.querySelector('#diagnostics-summary .diagnostics-key').getBoundingClientRect().right;
      for (const line of document.querySelectorAll('#diagnostics-summary .diagnostics-line')) {
        const key = line.querySelector('.diagnostics-key');
        let previous = null;
        const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (key.contains(node)) continue;
          for (let index = 0; index < node.data.length; index += 1) {
            if (node.data[index] === '\n') continue;
            const range = document.createRange();
            range.setStart(node, index);
            range.setEnd(node, index + 1);
            const rect = range.getBoundingClientRect();
            if (previous && rect.top > previous.top + 2) {
              found.push({ after: previous.char, before: node.data[index], left: rect.left, valueLeft });
            }
            previous = { top: rect.top, char: node.data[index] };
          }
        }
      }
      return found;
    });
    assert.ok(wraps.length > 0, size + ' the perception line wraps');
    for (const wrap of wraps) {
      assert.ok([' ', ',', ':', '-'].includes(wrap.after) || (wrap.after === '.' && /[A-Za-z]/.test(wrap.before)) || wrap.before === ' ', size + ' ' + show(wrap));
      assert.ok(Math.abs(wrap.left - wrap.valueLeft) <= 8, size + ' ' + show(wrap));
    }
    assert.equal(await page.textContent('#diagnostics-summary'), await page.evaluate(() => buildDiagnosticsSummary()));
    await shot(page, 'support-' + size);
  });
});

const SETTINGS = {
  'onboarding.completed': true,
  adb_device: 'SIM123',
  detector_backend: 'model',
  detector_auto_report: false,
  health_daily_enabled: true,
  stream_max_size: 1280,
  stream_max_fps: 30,
  stream_bit_rate_mbps: 8,
  dry_run: false,
};

test('settings: each help text 18px above the next label in Detection and Viewer quality', async () => {
  await atEachSize({ stub: { replies: { get_settings: { value: SETTINGS } } } }, async (page, size) => {
    await page.evaluate(() => setRoute('settings'));
    await page.waitForSelector('#settings-video-fields .field');
    for (const container of ['#settings-detection-fields', '#settings-video-fields']) {
      const fields = await page.$$eval(container + ' > .field', (list) =>
        list.map((field) => {
          const r = field.getBoundingClientRect();
          return { top: r.top, bottom: r.bottom };
        }),
      );
      assert.ok(fields.length >= 3, container);
      for (let index = 1; index < fields.length; index += 1) {
        assert.ok(fields[index].top - fields[index - 1].bottom >= 18, size + ' ' + container + ' ' + show(fields));
      }
    }
    const [lastField, preview, previewHint] = await boxes(page, [
      '#settings-detection-fields > .field:last-child',
      '.settings-health-preview .btn',
      '.settings-health-preview .field-hint',
    ]);
    assert.ok(preview.top - lastField.bottom >= 18, size + ' ' + show({ lastField, preview }));
    assert.ok(previewHint.top - preview.bottom >= 8, size + ' ' + show({ preview, previewHint }));
    await shot(page, 'settings-' + size);
  });
});

const WORKSHOP = {
  name: 'workshop_upgrades',
  description: 'Buys your selected Workshop upgrades during a run.',
  enabled: false,
  status: { state: 'idle', purchases: 0 },
  settings: [
    { key: 'switch_interval_secs', type: 'number', value: 60 },
    ...['attack', 'defense', 'utility'].flatMap((category) => [
      { key: category + '_enabled', type: 'bool', value: category !== 'utility' },
      {
        key: category + '_upgrades',
        type: 'text_list',
        value: 'First Upgrade',
        options: ['First Upgrade', 'A Second Upgrade With A Long Name'].map((value) => ({ value, label: value })),
      },
      { key: category + '_priorities', type: 'upgrade_priorities', value: {} },
    ]),
  ],
};

test('settings: the save button and its note line up with the page head', async () => {
  await atEachSize({ stub: { replies: { get_settings: { value: SETTINGS } } } }, async (page, size) => {
    await page.evaluate(() => setRoute('settings'));
    await page.waitForSelector('#global-settings-save-btn');
    const [head, title, button, note] = await boxes(page, [
      '.settings-page-head',
      '.settings-page-head h1',
      '#global-settings-save-btn',
      '#global-settings-feedback',
    ]);
    if (size === '800x600') {
      // The head stacks: the button and its note start where the title starts.
      assert.ok(Math.abs(button.left - title.left) <= 1, size + ' ' + show({ title, button }));
      assert.ok(Math.abs(note.left - title.left) <= 1, size + ' ' + show({ title, note }));
    } else {
      assert.ok(Math.abs(button.right - head.right) <= 1, size + ' ' + show({ head, button }));
    }
    assert.ok(apart(button, note), size + ' ' + show({ button, note }));
    await shot(page, 'settings-head-' + size);
  });
});

test('game profile: with no share buttons, the stacked head puts Refresh save under the title', async () => {
  await atEachSize({}, async (page, size) => {
    await page.evaluate(() => setRoute('profile'));
    await page.waitForSelector('#profile-refresh');
    const [head, title, refresh] = await boxes(page, ['.gp-header', '.gp-header .page-title', '#profile-refresh']);
    if (size === '800x600') assert.ok(Math.abs(refresh.left - title.left) <= 1, size + ' ' + show({ title, refresh }));
    else assert.ok(Math.abs(refresh.right - head.right) <= 1, size + ' ' + show({ head, refresh }));
    await shot(page, 'profile-head-' + size);
  });
});

test('upgrades: the settings dialog shows at once and gets its upgrades after that first paint', async () => {
  const opened = await openPage(session, { clock: true, stub: { replies: { list_automations: { value: [WORKSHOP] } } } });
  try {
    const { page } = opened;
    await page.waitForFunction(() => typeof appInitialized !== 'undefined' && appInitialized);
    await page.evaluate(() => setRoute('upgrades'));
    // In the click's own task: the dialog is open with its title and a loading line, no upgrade rows yet.
    const atClick = await page.evaluate(() => {
      document.getElementById('automation-settings-btn-workshop_upgrades').click();
      const dialog = document.getElementById('automation-settings-dialog');
      return {
        open: dialog.open,
        title: document.getElementById('automation-settings-title').textContent,
        loading: dialog.querySelector('.automation-settings-body').textContent,
        rows: dialog.querySelectorAll('.upgrade-row').length,
        focus: document.activeElement.getAttribute('aria-label'),
      };
    });
    assert.deepEqual(atClick, { open: true, title: 'Workshop Upgrades settings', loading: 'Loading upgrades…', rows: 0, focus: 'Close settings' });
    await page.clock.runFor(100);
    assert.equal(await page.locator('#automation-settings-dialog .upgrade-row').count(), 6);
    assert.equal(await page.locator('.automation-settings-loading').count(), 0);
    // Closed before its body came, the dialog keeps what the next opening puts there.
    await page.evaluate(() => {
      const dialog = document.getElementById('automation-settings-dialog');
      dialog.close();
      toggleSettings('workshop_upgrades');
      dialog.close();
    });
    await page.clock.runFor(100);
    assert.equal(await page.locator('#automation-settings-dialog .upgrade-row').count(), 0);
    assert.deepEqual(opened.record.pageErrors, []);
  } finally {
    await opened.close();
  }
});

test('upgrades: each category switch has its word beside it, check boxes centred on their labels, the fields apart', async () => {
  await atEachSize({ stub: { replies: { list_automations: { value: [WORKSHOP] } } } }, async (page, size) => {
    await page.evaluate(() => setRoute('upgrades'));
    await page.click('#automation-settings-btn-workshop_upgrades');
    await page.waitForSelector('#automation-settings-dialog .upgrade-row');
    const heads = await page.$$eval('.workshop-category-head', (list) =>
      list.map((head) => {
        const box = (element) => {
          const r = element.getBoundingClientRect();
          return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
        };
        const word = head.querySelector('.workshop-category-switch > span');
        return { heading: box(head.querySelector('h3')), word: word ? box(word) : null, text: word ? word.textContent : '', toggle: box(head.querySelector('.toggle')) };
      }),
    );
    assert.equal(heads.length, 3);
    for (const head of heads) {
      assert.equal(head.text, 'Enabled', size);
      // The word, then the switch, in the heading's row and clear of it.
      assert.ok(head.toggle.left - head.word.right >= 6, size + ' ' + show(head));
      assert.ok(head.word.left - head.heading.right >= 12, size + ' ' + show(head));
      const middle = (b) => (b.top + b.bottom) / 2;
      assert.ok(Math.abs(middle(head.word) - middle(head.toggle)) <= 2, size + ' ' + show(head));
      assert.ok(head.toggle.bottom > head.heading.top && head.toggle.top < head.heading.bottom, size + ' ' + show(head));
    }
    const rows = await page.$$eval('.upgrade-row label', (labels) =>
      labels.map((label) => {
        const box = label.querySelector('input').getBoundingClientRect();
        const range = document.createRange();
        range.selectNodeContents(label);
        range.setStartAfter(label.querySelector('input'));
        const text = range.getBoundingClientRect();
        return { box: (box.top + box.bottom) / 2, text: (text.top + text.bottom) / 2, gap: range.getClientRects()[0].left - box.right };
      }),
    );
    assert.equal(rows.length, 6);
    for (const row of rows) {
      assert.ok(Math.abs(row.box - row.text) <= 2, size + ' ' + show(row));
      assert.ok(row.gap >= 6, size + ' ' + show(row));
    }
    const [hint, categories] = await boxes(page, ['.automation-settings-body > .settings-grid', '.workshop-categories']);
    assert.ok(categories.top - hint.bottom >= 16, size + ' ' + show({ hint, categories }));
    await shot(page, 'workshop-dialog-' + size);
  });
});

test('stat tile rows up to 1100px: at most three columns, fewer tiles keep their count', async () => {
  const opened = await openPage(session, { viewport: { width: 1200, height: 900 } });
  try {
    const { page } = opened;
    await page.waitForFunction(() => typeof appInitialized !== 'undefined' && appInitialized);
    const counts = async () =>
      page.evaluate(() =>
        Array.from(document.querySelectorAll('#view-root .gp-tiles')).map(
          (row) => getComputedStyle(row).gridTemplateColumns.split(' ').length,
        ),
      );
    for (const [width, expected] of [
      [1200, [1, 2, 3, 5]],
      [1100, [1, 2, 3, 3]],
      [800, [2, 2, 2, 2]],
    ]) {
      await page.setViewportSize({ width, height: 900 });
      await page.evaluate(() => {
        const row = (cols) => '<div class="gp-tiles" style="--cols:' + cols + '">' + '<div class="gp-tile"></div>'.repeat(cols) + '</div>';
        document.getElementById('view-root').innerHTML = '<div class="scroll-area">' + [1, 2, 3, 5].map(row).join('') + '</div>';
      });
      assert.deepEqual(await counts(), expected, String(width));
    }
  } finally {
    await opened.close();
  }
});

test('no page is wider than the window at either size', async () => {
  await atEachSize({ stub: { replies: { get_settings: { value: SETTINGS }, list_automations: { value: [WORKSHOP] } } } }, async (page, size) => {
    for (const route of ['dashboard', 'automations', 'upgrades', 'settings', 'log', 'support', 'onboarding']) {
      await page.evaluate((name) => setRoute(name), route);
      const wide = await page.evaluate(() => {
        const area = document.querySelector('#view-root .scroll-area');
        return { scroll: area.scrollWidth, client: area.clientWidth };
      });
      assert.ok(wide.scroll <= wide.client, size + ' ' + route + ' ' + show(wide));
    }
  });
});

// WebKitGTK draws a native select in the desktop theme's light colours whatever the page's color-scheme: every
// select of the pages draws its own dark box and chevron, with room for the chevron beside the text.
test('every select draws its own box and chevron, its text clear of the chevron', async () => {
  await atEachSize({ stub: { replies: { get_settings: { value: SETTINGS }, list_automations: { value: [WORKSHOP] } } } }, async (page, size) => {
    for (const route of ['dashboard', 'log']) {
      await page.evaluate((name) => setRoute(name), route);
      await page.waitForSelector('#view-root select', { state: 'attached', timeout: 5000 });
      const selects = await page.evaluate(() =>
        Array.from(document.querySelectorAll('#view-root select')).map((element) => {
          const style = getComputedStyle(element);
          return { id: element.id, appearance: style.appearance, image: style.backgroundImage, right: parseFloat(style.paddingRight) };
        }),
      );
      assert.ok(selects.length > 0, size + ' ' + route + ' has no select');
      for (const select of selects) {
        assert.equal(select.appearance, 'none', size + ' ' + route + ' ' + show(select));
        assert.match(select.image, /^url\("data:image\/svg\+xml/, size + ' ' + route + ' ' + show(select));
        assert.ok(select.right >= 24, size + ' ' + route + ' ' + show(select));
      }
    }
  });
});
