// Placeholder until the upgrade paths page is built.

let upgradePathsLoading = false;

function renderUpgradePathsView() {
  return (
    '<div class="scroll-area paths-view"><div class="page-head"><div><h1 class="page-title">Upgrade Paths</h1></div></div>' +
    emptyState('trend', 'Upgrade paths are not available yet.') +
    '</div>'
  );
}

function renderUpgradePaths() {}
function fetchUpgradePaths() {}
function refreshUpgradePathsSave() {}
function resetPathsInput(path) {}
function pathsSet(element) {}
function markPathsStep(key) {}
function undoPathsMark() {}
function clearPathsMarks() {}
function togglePathsSetup() {}
function setPathsModuleMax(key, value) {}
function overridePathsInput(path, element) {}
function setPathsSteps(element) {}
function setPathsSetup(kind, value) {}
function setPathsDiscountRetro(checked) {}
