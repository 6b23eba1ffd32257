// Placeholder until the automations page is built.

// Per draft key (automation, a point, the setting key), the save in flight.
const automationSaveQueue = new Map();

function renderAutomationsView(route) {
  const section = AUTOMATION_SECTIONS[route] || AUTOMATION_SECTIONS.automations;
  return (
    '<div class="scroll-area automation-view"><div class="page-head"><div><h1 class="page-title">' +
    escapeHtml(section.label) +
    '</h1></div></div>' +
    emptyState(section.icon, 'This page is not available yet.') +
    '</div>'
  );
}

function renderAutomations(list) {}
function renderAutomationStatuses() {}
function toggleSettings(name) {}
function toggleAutomation(name, enabled) {}
function updateAutomationSetting(name, key, element) {}
function updateUpgradeSelection(name, key, element) {}
function updateUpgradePriority(name, key, upgrade, element) {}
function rememberAutomationDraft(name, key, element) {}
