// Front-end benchmarks in headless Chromium with the stand-in page API answering at once (measured, not
// asserted): a page load until the rail and the view are drawn (median of 20 loads; goal 150 ms or less),
// renderRail with 40 automations and dispatchUiAction through a 30-deep tree (goal 1 ms or less each), and the
// sizes of app.js and styles.css, raw and Brotli.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { launchBrowser, openPage } = require('../../tests/e2e/frontend/support/browser.js');
const { appScriptPath } = require('../../tests/e2e/frontend/support/load_app.js');

const LOADS = 20;
const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const brotli = (file) =>
  zlib.brotliCompressSync(fs.readFileSync(file), { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

async function main() {
  const session = await launchBrowser();
  try {
    const opened = await openPage(session, {});
    const page = opened.page;
    const loads = [];
    for (let i = 0; i < LOADS; i += 1) {
      await page.reload();
      // From the start of navigation to the end of start-up, which draws the rail and the view.
      loads.push(
        await page.evaluate(() => {
          const rail = document.querySelectorAll('#rail .rail-item').length;
          const view = document.querySelector('#view-root .page-title');
          if (!rail || !view) throw new Error('page not drawn');
          return performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd;
        })
      );
    }
    const inPage = await page.evaluate(() => {
      const time = (run, repeat) => {
        for (let i = 0; i < 20; i += 1) run();
        const start = performance.now();
        for (let i = 0; i < repeat; i += 1) run();
        return (performance.now() - start) / repeat;
      };
      automationsSnapshot = Array.from({ length: 40 }, (unused, index) => ({ name: 'automation_' + index, enabled: index % 3 === 0 }));
      const rail = time(() => {
        document.getElementById('rail').innerHTML = '';
        renderRail();
      }, 500);
      // The usual case: a refresh whose list draws the same rail leaves the markup alone.
      const railUnchanged = time(() => renderRail(), 2000);
      let node = document.createElement('div');
      node.setAttribute('data-action', 'global-settings-draft');
      const top = node;
      for (let depth = 1; depth < 30; depth += 1) {
        const child = document.createElement('div');
        node.appendChild(child);
        node = child;
      }
      document.getElementById('view-root').appendChild(top);
      window.rememberGlobalDraft = () => {};
      const event = { type: 'input', target: node };
      const dispatch = time(() => dispatchUiAction(event), 5000);
      return { rail, railUnchanged, dispatch };
    });
    await opened.close();
    const staticDir = path.join(__dirname, '../../static');
    const files = [
      ['app.js', appScriptPath()],
      ['styles.css', path.join(staticDir, 'styles.css')],
    ];
    console.log('[frontend] page load to rail and view drawn, median of ' + LOADS + ': ' + median(loads).toFixed(1) + ' ms (goal <= 150 ms)');
    console.log('[frontend] renderRail, 40 automations, redrawn: ' + inPage.rail.toFixed(4) + ' ms (goal <= 1 ms)');
    console.log('[frontend] renderRail, 40 automations, markup unchanged: ' + inPage.railUnchanged.toFixed(4) + ' ms (goal <= 1 ms)');
    console.log('[frontend] dispatchUiAction through a 30-deep tree: ' + inPage.dispatch.toFixed(4) + ' ms (goal <= 1 ms)');
    for (const [name, file] of files) {
      console.log('[frontend] ' + name + ': ' + fs.statSync(file).size + ' bytes raw, ' + brotli(file) + ' bytes Brotli');
    }
  } finally {
    await session.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
