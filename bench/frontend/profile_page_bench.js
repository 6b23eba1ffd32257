// The Game Profile page in headless Chromium on the program's own table, the stand-in page API answering at
// once, the largest test export (measured, not asserted; medians of 15). The reference is the route's first
// paint without data: setRoute('profile') with an empty status, until #profile-status is laid out. Against it
// in the same run: the Overview drawn from a built model (renderGameProfileBody) and a tab switch back to the
// Overview (selectProfileViewOption on its tab button), and each tab's default sub-view drawn from the model
// (TAB_VIEWS), each laid out; goal (a first guess) 8x the reference or less each. Also printed: /profile-view.js
// and /game-icons.js, raw and Brotli.
'use strict';
const zlib = require('node:zlib');
const { launchBrowser } = require('../../tests/e2e/frontend/support/browser.js');
const { openLargestProfile, firstPaintWithoutData, median } = require('./profile_reference.js');

const RUNS = 15;
const GOAL = 8;
// The tabs' default sub-views: a name and the view state that opens it.
const TAB_VIEWS = [
  ['Battle · Runs, all 2,000 runs', { tab: 'battle' }],
  ['Year in Review', { tab: 'year' }],
  ['Lifetime stats', { tab: 'lifetime' }],
  ['Collections · Cards (its default)', { tab: 'collections' }],
  ['Collections · Modules, inventory by name', { tab: 'collections', collView: 'modules', modSort: 'name' }],
  ['Builds · Workshop (its default)', { tab: 'builds' }],
  // The Builds tab's largest view: a square per milestone reward.
  ['Builds · Milestones', { tab: 'builds', buildView: 'milestones' }],
];
const brotli = (bytes) => zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

async function main() {
  const session = await launchBrowser({ road: 'shell' });
  try {
    const opened = await openLargestProfile(session);
    const page = opened.page;
    const firstPaint = await firstPaintWithoutData(page, RUNS);
    const times = await page.evaluate(([runs, tabViews]) => {
      const layout = (id) => document.getElementById(id).getBoundingClientRect().height;
      const measure = (prepare, run) => {
        const samples = [];
        for (let i = 0; i < runs + 3; i += 1) {
          prepare();
          const start = performance.now();
          run();
          samples.push(performance.now() - start);
        }
        return samples.slice(3);
      };
      app.profile.viewState = { tab: 'overview' };
      setRoute('profile');
      const overview = measure(
        () => {
          document.getElementById('gp-body').innerHTML = '';
        },
        () => {
          renderGameProfileBody();
          layout('gp-body');
        }
      );
      const tabSwitch = measure(
        () => {
          app.profile.viewState.tab = 'battle';
          renderGameProfileBody();
          // The Battle tab's own layout belongs to its render, not to the switch away from it.
          layout('gp-body');
        },
        () => {
          selectProfileViewOption(document.querySelector('#gp-tabs [data-v="overview"]'));
          layout('gp-body');
        }
      );
      const drawView = (state) =>
        measure(
          () => {
            app.profile.viewState = Object.assign({}, state);
            document.getElementById('gp-body').innerHTML = '';
          },
          () => {
            renderGameProfileBody();
            layout('gp-body');
          }
        );
      const views = tabViews.map(([name, state]) => [name, drawView(state)]);
      // The largest export holds 2,000 runs; the game itself keeps its last 30, so the Battle tab is also
      // measured on those.
      const model = app.profile.model;
      app.profile.model = Object.assign({}, model, { battle: Object.assign({}, model.battle, { runs: model.battle.runs.slice(-30) }) });
      views.push(['Battle · Runs, the game’s last 30 runs', drawView({ tab: 'battle' })]);
      app.profile.model = model;
      return { overview, tabSwitch, views };
    }, [RUNS, TAB_VIEWS]);
    const reference = median(firstPaint);
    const line = (name, ms) => {
      const ratio = ms / reference;
      console.log(`${name.padEnd(44)} ${ms.toFixed(3).padStart(9)} ms  ${ratio.toFixed(2).padStart(6)}x  goal ≤ ${GOAL}x ${ratio <= GOAL ? 'met' : 'MISSED'}`);
    };
    console.log(`${'first paint without data (reference)'.padEnd(44)} ${reference.toFixed(3).padStart(9)} ms`);
    line('Overview from the built model', median(times.overview));
    line('tab switch back to the Overview', median(times.tabSwitch));
    for (const [name, samples] of times.views) line(name, median(samples));
    const sizes = await page.evaluate(async () => {
      const read = async (key) => new Uint8Array(await (await fetch(key)).arrayBuffer());
      return { view: Array.from(await read('/profile-view.js')), icons: Array.from(await read('/game-icons.js')) };
    });
    for (const [name, bytes] of [['/profile-view.js', sizes.view], ['/game-icons.js', sizes.icons]]) {
      const buffer = Buffer.from(bytes);
      console.log(`${name.padEnd(44)} ${String(buffer.length).padStart(9)} bytes raw, ${brotli(buffer)} bytes Brotli`);
    }
    await opened.close();
  } finally {
    await session.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
