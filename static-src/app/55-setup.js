// Placeholder until the setup checks are built.

let setupCheckSnapshot = {};
let setupViewerEvidence = null;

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
