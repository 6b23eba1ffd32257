// Placeholder until the controls page with its screen and device controls is built.

let controlsResumeOnReturn = false;

function renderControlsView() {
  return (
    '<div class="scroll-area controls-screen"><div class="page-head"><div><h1 class="page-title">Controls</h1></div></div>' +
    emptyState('device', 'The controls are not available yet.') +
    '</div>'
  );
}

function renderDeviceControls(controls) {}
function restartControlsStreamOnReturn() {}
function toggleControls(open, options) {}
function sendScreenKey(keycode) {}
function fetchDeviceControls() {}
function executeDeviceControl(actionKey) {}
function deviceSubtitle() {
  return '';
}
