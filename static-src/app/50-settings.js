// Placeholder until the settings page is built.

let deviceSelectionSaving = false; // a save that changes the device is under way

// The last device discovery (the dashboard's session card reads it).
let adbDiscoverySnapshot = null;

function renderSettingsView() {
  return (
    '<div class="scroll-area settings-view"><div class="page-head"><div><h1 class="page-title">Settings</h1></div></div>' +
    emptyState('gear', 'Settings are not available yet.') +
    '</div>'
  );
}

function renderGlobalSettings(settings) {}
function refreshAdbDevices() {}
function saveGlobalSettings() {}
function exportGameSave() {}
function exportDatabase() {}
function showHealthPreview() {}
function importDatabase() {}
function cleanupMovingGems() {}
function useAdbDevice(index) {}
function rememberGlobalDraft(event) {}
function scheduleAdbDiscoveryRender() {}
function pairWirelessDevice() {}
