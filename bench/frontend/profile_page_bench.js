// The Game Profile page in headless Chromium on the program's own table, the stand-in page API answering at
// once, the largest test export (measured, not asserted; medians of 15). The reference is the route's first
// paint without data: setRoute('profile') with an empty status, until #profile-status is laid out. Against it
// in the same run: the Overview drawn from a built model (renderGameProfileBody) and a tab switch back to the
// Overview (gpSet on its tab button), the Collections tab's Cards and its Modules inventory sorted by name,
// each laid out; goal (a first guess) 8x the reference or less each. Also
// printed: /profile-view.js and /game-icons.js, raw and Brotli.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { launchBrowser, openPage } = require('../../tests/e2e/frontend/support/browser.js');
const { makeExport } = require('../../tests/e2e/frontend/support/export_fixture.js');
const { statusReply, toolProfile, toolExportReply } = require('../../tests/e2e/frontend/support/profile_replies.js');

const RUNS = 15;
const GOAL = 8;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const brotli = (bytes) => zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

async function main() {
  const session = await launchBrowser({ road: 'shell' });
  try {
    const exportText = JSON.stringify(makeExport('largest'));
    const replies = {
      get_game_profile: { value: statusReply({ status: 'ready', profile: toolProfile(), age_seconds: 30, stale: false }) },
      get_game_tool_export: { value: toolExportReply(exportText) },
    };
    const opened = await openPage(session, { stub: { replies }, viewport: { width: 1400, height: 1000 } });
    const page = opened.page;
    await page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
    await page.evaluate(() => setRoute('profile'));
    await page.waitForFunction(() => gpModel && document.querySelector('.gp-view'), null, { timeout: 300000 });
    const times = await page.evaluate(
      ([runs, empty]) => {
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
        const model = gpModel;
        const modelKey = gpModelKey;
        const snapshot = gameProfileSnapshot;
        // Polls would change the state under the measurement.
        gameProfileFetching = true;
        const firstPaint = measure(
          () => {
            setRoute('dashboard');
            gameProfileSnapshot = empty;
            gpModel = null;
          },
          () => {
            setRoute('profile');
            layout('profile-status');
          }
        );
        gameProfileSnapshot = snapshot;
        gpModel = model;
        gpModelKey = modelKey;
        gpState = { tab: 'overview' };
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
            gpState.tab = 'battle';
            renderGameProfileBody();
          },
          () => {
            gpSet(document.querySelector('#gp-tabs [data-v="overview"]'));
            layout('gp-body');
          }
        );
        // A tab's default sub-view and one heavy control of it, each drawn from the built model and laid out.
        const drawn = (state) =>
          measure(
            () => {
              gpState = Object.assign({}, state);
              document.getElementById('gp-body').innerHTML = '';
            },
            () => {
              renderGameProfileBody();
              layout('gp-body');
            }
          );
        const collectionsCards = drawn({ tab: 'collections' });
        const modulesByName = drawn({ tab: 'collections', collView: 'modules', modSort: 'name' });
        return { firstPaint, overview, tabSwitch, collectionsCards, modulesByName };
      },
      [RUNS, statusReply({ status: 'empty' })]
    );
    const reference = median(times.firstPaint);
    const line = (name, ms) => {
      const ratio = ms / reference;
      console.log(`${name.padEnd(44)} ${ms.toFixed(3).padStart(9)} ms  ${ratio.toFixed(2).padStart(6)}x  goal ≤ ${GOAL}x ${ratio <= GOAL ? 'met' : 'MISSED'}`);
    };
    console.log(`${'first paint without data (reference)'.padEnd(44)} ${reference.toFixed(3).padStart(9)} ms`);
    line('Overview from the built model', median(times.overview));
    line('tab switch back to the Overview', median(times.tabSwitch));
    line('Collections · Cards (the default sub-view)', median(times.collectionsCards));
    line('Collections · Modules, inventory by name', median(times.modulesByName));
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
