// The served script's entry ("/app.js"): installs the action listeners and starts the page once the document
// is ready. It sets no global: nothing outside the bundle calls into it (static/ scripts and the shell reach
// the back-end through window.transport, which static/transport.js sets).
//
// The test road: only when the page defined `__corvaneTestAccess` with an `open` function before this script
// ran (the tests' support does so in an init script), it hands that function the module namespaces, which
// hold every exported binding (live), the setters of the state they own and their `deps` seams. In
// production the marker never exists and nothing is exposed.
import * as actions from './actions.js';
import * as automations from './automations.js';
import * as controls from './controls.js';
import * as dashboard from './dashboard.js';
import * as events from './events.js';
import * as h264 from './h264.js';
import * as helpers from './helpers.js';
import * as log from './log.js';
import * as pathsPanels from './paths-panels.js';
import * as pathsViews from './paths-views.js';
import * as paths from './paths.js';
import * as profile from './profile.js';
import * as screen from './screen.js';
import * as settings from './settings.js';
import * as setup from './setup.js';
import * as shell from './shell.js';
import * as support from './support.js';
import * as touch from './touch.js';
import * as video from './video.js';

const testAccess = globalThis.__corvaneTestAccess;
if (testAccess && typeof testAccess.open === 'function') {
  testAccess.open({
    actions,
    automations,
    controls,
    dashboard,
    events,
    h264,
    helpers,
    log,
    pathsPanels,
    pathsViews,
    paths,
    profile,
    screen,
    settings,
    setup,
    shell,
    support,
    touch,
    video,
  });
}

if (typeof document !== 'undefined') {
  actions.installGlobalHandlers();
  if (document.readyState !== 'loading') shell.initCorvaneApp();
  else document.addEventListener('DOMContentLoaded', shell.initCorvaneApp);
}
