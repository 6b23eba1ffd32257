// The Upgrade Paths page in headless Chromium on the program's own table, the stand-in page API answering at
// once, the largest test export (measured, not asserted; medians of 15 after 3 warm-up runs). The reference is
// the route's first paint without data: setRoute('paths') with no export, until the set-up card is drawn.
// Against it in the same run: the first plan drawn at 24 steps (computeUpgradePaths on the loaded export), "All
// 145" (the re-plan and redraw of its button) and a switch to eDamage's Farming view, each laid out; goal (a
// first guess) 10× the reference or less each. Also printed: the 145-step re-plan time alone.
'use strict';
const { launchBrowser, openPage } = require('../../tests/e2e/frontend/support/browser.js');
const { exportText } = require('../../tests/e2e/frontend/support/export_fixture.js');
const { statusReply } = require('../../tests/e2e/frontend/support/profile_replies.js');

const RUNS = 15;
const WARM_UP = 3;
const GOAL = 10;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const session = await launchBrowser({ road: 'shell' });
  try {
    const profile = statusReply({ status: 'ready', profile: { source: 'tool_export', identity: { account_key: 'bench' } } });
    const replies = { get_game_profile: { value: profile }, get_game_tool_export: { value: { export: null, meta: null } } };
    const opened = await openPage(session, { stub: { replies }, viewport: { width: 1400, height: 1000 } });
    const page = opened.page;
    await page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
    const reference = await page.evaluate(async ([runs, warmUp]) => {
      const selector = '#paths-body .paths-setup';
      const drawn = () =>
        new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            if (!document.querySelector(selector)) return;
            observer.disconnect();
            resolve();
          });
          observer.observe(document.getElementById('view-root'), { childList: true, subtree: true });
        });
      const samples = [];
      for (let i = 0; i < runs + warmUp; i += 1) {
        setRoute('dashboard');
        const card = drawn();
        const start = performance.now();
        setRoute('paths');
        await card;
        document.getElementById('paths-body').getBoundingClientRect();
        samples.push(performance.now() - start);
      }
      return samples.slice(warmUp);
    }, [RUNS, WARM_UP]);
    const text = exportText('largest');
    await page.evaluate((value) => window.__stubPageApi.setReply('get_game_tool_export', { value: { export: value, meta: { exported_at: '2025-05-20T12:00:00Z', acquired_at: '2025-05-20T12:00:00Z' } } }), text);
    await page.evaluate(() => fetchUpgradePaths());
    await page.waitForFunction(() => app.paths.state.status === 'ready' && app.paths.state.plan, null, { timeout: 300000 });
    const times = await page.evaluate(([runs, warmUp]) => {
      const layout = () => document.getElementById('paths-body').getBoundingClientRect().height;
      const click = (k, v) => selectPathsOption({ getAttribute: (name) => ({ 'data-k': k, 'data-v': v })[name] });
      const measure = (prepare, run) => {
        const samples = [];
        for (let i = 0; i < runs + warmUp; i += 1) {
          prepare();
          const start = performance.now();
          run();
          samples.push(performance.now() - start);
        }
        return samples.slice(warmUp);
      };
      const steps = (count) => {
        app.paths.state = Object.assign({}, app.paths.state, { prefs: Object.assign({}, app.paths.state.prefs, { steps: count }) });
      };
      const econ = () => {
        app.paths.metric = 'econ';
        app.paths.variant = 'time';
      };
      const firstPlan = measure(
        () => {
          econ();
          steps(24);
          document.getElementById('paths-body').innerHTML = '';
        },
        () => {
          computeUpgradePaths();
          layout();
        }
      );
      const all145 = measure(
        () => {
          econ();
          steps(24);
          computeUpgradePaths();
        },
        () => {
          click('steps', '145');
          layout();
        }
      );
      const replan145 = measure(
        () => {
          econ();
          steps(145);
        },
        () => {
          const keep = renderUpgradePaths;
          renderUpgradePaths = () => undefined;
          computeUpgradePaths();
          renderUpgradePaths = keep;
        }
      );
      const farming = measure(
        () => {
          econ();
          steps(24);
          app.paths.metric = 'damage';
          app.paths.defenseVariant = Object.assign({}, app.paths.defenseVariant, { damage: 'lab-time' });
          computeUpgradePaths();
        },
        () => {
          click('dvariant', 'farm-time');
          layout();
        }
      );
      return { firstPlan, all145, replan145, farming };
    }, [RUNS, WARM_UP]);
    const ref = median(reference);
    const line = (label, samples, goal) => {
      const value = median(samples);
      const ratio = value / ref;
      console.log(`[paths page] ${label.padEnd(34)} ${value.toFixed(2)} ms  ratio ${ratio.toFixed(2)}` + (goal ? ` (goal ≤ ${goal}: ${ratio <= goal ? 'met' : 'missed'})` : ''));
    };
    console.log(`[paths page] first paint without data (reference) ${ref.toFixed(2)} ms`);
    line('first plan drawn, 24 steps', times.firstPlan, GOAL);
    line('"All 145": re-plan and redraw', times.all145, GOAL);
    line('eDamage Farming view', times.farming, GOAL);
    line('145-step re-plan alone', times.replan145);
    if (opened.record.pageErrors.length) console.log('[paths page] page errors: ' + opened.record.pageErrors.join(' | '));
    await opened.close();
  } finally {
    await session.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
