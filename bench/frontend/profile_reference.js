// What the Game Profile benchmarks share: the page on the program's own table with the stand-in page API
// answering at once and the largest test export's model built, and their reference, the route's first paint
// without data (setRoute('profile') with an empty status, until #profile-status is laid out).
'use strict';
const { openPage } = require('../../tests/e2e/frontend/support/browser.js');
const { makeExport } = require('../../tests/e2e/frontend/support/export_fixture.js');
const { statusReply, toolProfile, toolExportReply } = require('../../tests/e2e/frontend/support/profile_replies.js');

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The profile route open with the largest export's model drawn.
async function openLargestProfile(session) {
  const replies = {
    get_game_profile: { value: statusReply({ status: 'ready', profile: toolProfile(), age_seconds: 30, stale: false }) },
    get_game_tool_export: { value: toolExportReply(JSON.stringify(makeExport('largest'))) },
  };
  const opened = await openPage(session, { stub: { replies }, viewport: { width: 1400, height: 1000 } });
  await opened.page.waitForFunction(() => typeof settingsLoaded !== 'undefined' && settingsLoaded);
  await opened.page.evaluate(() => setRoute('profile'));
  await opened.page.waitForFunction(() => app.profile.model && document.querySelector('.gp-view'), null, { timeout: 300000 });
  return opened;
}

// The reference samples (three warm-up runs left out). Polls stay off afterwards, so they cannot change the
// state under the measurements that follow; the model and the route are put back.
function firstPaintWithoutData(page, runs) {
  return page.evaluate(
    ([count, empty]) => {
      const model = app.profile.model;
      const modelKey = app.profile.modelKey;
      const snapshot = gameProfileSnapshot;
      gameProfileFetching = true;
      const samples = [];
      for (let i = 0; i < count + 3; i += 1) {
        setRoute('dashboard');
        gameProfileSnapshot = empty;
        app.profile.model = null;
        const start = performance.now();
        setRoute('profile');
        document.getElementById('profile-status').getBoundingClientRect().height;
        samples.push(performance.now() - start);
      }
      gameProfileSnapshot = snapshot;
      app.profile.model = model;
      app.profile.modelKey = modelKey;
      setRoute('profile');
      return samples.slice(3);
    },
    [runs, statusReply({ status: 'empty' })]
  );
}

module.exports = { openLargestProfile, firstPaintWithoutData, median };
