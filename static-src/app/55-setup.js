// Placeholder until the setup checks are built.

let setupCheckSnapshot = {};
let setupViewerEvidence = null;
let setupViewerRevision = 0;

function renderOnboardingView() {
  return (
    '<div class="scroll-area setup-view"><div class="page-head"><div><h1 class="page-title">Setup</h1></div></div>' +
    emptyState('setup', 'Setup is not available yet.') +
    '</div>'
  );
}

function renderOnboardingIfActive() {}
function maybeShowOnboarding() {}
function invalidateSetupChecks(message) {}
function setupContextKey(settings) {
  return '';
}
function runOnboardingChecks(options) {}
function completeOnboarding(skip) {}
function openSetupGameSettings() {}
function readDeviceStatus() {
  return Promise.resolve({});
}
function setupSelectedDevice(status) {
  return null;
}
function observeSetupDeviceStatus(status) {}
