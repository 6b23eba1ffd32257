// Placeholder until the controls page with its screen and device controls is built. It is a page like the
// others (a plain scroll area, its heading where every page has it): the tighter `controls-screen` area
// belongs to the viewer layout, which has no page heading.

let controlsResumeOnReturn = false;

function renderControlsView() {
  return (
    '<div class="scroll-area controls-view"><div class="page-head"><div><h1 class="page-title">Controls</h1></div></div>' +
    emptyState('device', 'The controls are not available yet.') +
    '</div>'
  );
}

function renderDeviceControls(controls) {}
function syncScreenControls() {}
function markScreenViewerTestPassed(status = {}) {}
function restartControlsStreamOnReturn() {}
function toggleControls(open, options) {}
function sendScreenKey(keycode) {}
function fetchDeviceControls() {}
function executeDeviceControl(actionKey) {}
function deviceSubtitle() {
  return '';
}
