// The page's delegated actions: the table from each data-action to the page function it runs, the one listener
// per event type that dispatches to it, the recording of unexpected errors in the session log and the opening
// of external links (whose failures that log shows).
import {
  rememberAutomationDraft,
  toggleAutomation,
  toggleSettings,
  updateAutomationSetting,
  updateUpgradePriority,
  updateUpgradeSelection,
} from './automations.js';
import { executeDeviceControl, fetchDeviceControls, sendScreenKey, toggleControls } from './controls.js';
import { refreshDashboard, toggleEngine } from './dashboard.js';
import { setDashboardActivityFilter } from './events.js';
import { invokeErrorText } from './helpers.js';
import { addLogEntry, clearLog, copyVisibleLogs, downloadVisibleLogs, setLogFilter } from './log.js';
import {
  overridePathsInput,
  resetPathsInput,
  setPathsModuleMax,
  setPathsSetup,
  togglePathsSetup,
} from './paths-panels.js';
import {
  clearPathsMarks,
  markPathsStep,
  refreshUpgradePathsSave,
  selectPathsOption,
  setPathsDiscountRetro,
  setPathsSteps,
  undoPathsMark,
} from './paths.js';
import {
  exportGameProfileImages,
  fetchGameProfile,
  filterGameProfile,
  pageGameProfile,
  searchGameProfile,
  searchProfileView,
  selectProfileSection,
  selectProfileViewOption,
  toggleProfileViewOption,
} from './profile.js';
import {
  cleanupMovingGems,
  exportDatabase,
  exportGameSave,
  importDatabase,
  pairWirelessDevice,
  refreshAdbDevices,
  rememberGlobalDraft,
  saveGlobalSettings,
  scheduleAdbDiscoveryRender,
  showHealthPreview,
  useAdbDevice,
} from './settings.js';
import { completeOnboarding, openSetupGameSettings, runOnboardingChecks } from './setup.js';
import { setRoute } from './shell.js';
import {
  checkForUpdates,
  copyDiagnosticsSummary,
  dismissUpdate,
  editSupportReport,
  openUpdateDownload,
  prepareSupportReport,
  rememberSupportReport,
  saveSupportReport,
  sendSupportReport,
  supportOpenUpdateDownload,
} from './support.js';

// The page functions the actions run, called through this seam so a test can replace one (main.js's test road).
export const deps = {
  addLogEntry,
  checkForUpdates,
  cleanupMovingGems,
  clearLog,
  clearPathsMarks,
  completeOnboarding,
  copyDiagnosticsSummary,
  copyVisibleLogs,
  dismissUpdate,
  downloadVisibleLogs,
  editSupportReport,
  executeDeviceControl,
  exportDatabase,
  exportGameProfileImages,
  exportGameSave,
  fetchDeviceControls,
  fetchGameProfile,
  filterGameProfile,
  importDatabase,
  markPathsStep,
  openExternalUrl,
  openSetupGameSettings,
  openUpdateDownload,
  overridePathsInput,
  pageGameProfile,
  pairWirelessDevice,
  prepareSupportReport,
  refreshAdbDevices,
  refreshDashboard,
  refreshUpgradePathsSave,
  rememberAutomationDraft,
  rememberGlobalDraft,
  rememberSupportReport,
  resetPathsInput,
  runOnboardingChecks,
  saveGlobalSettings,
  saveSupportReport,
  scheduleAdbDiscoveryRender,
  searchGameProfile,
  searchProfileView,
  selectPathsOption,
  selectProfileSection,
  selectProfileViewOption,
  sendScreenKey,
  sendSupportReport,
  setDashboardActivityFilter,
  setLogFilter,
  setPathsDiscountRetro,
  setPathsModuleMax,
  setPathsSetup,
  setPathsSteps,
  setRoute,
  showHealthPreview,
  supportOpenUpdateDownload,
  toggleAutomation,
  toggleControls,
  toggleEngine,
  togglePathsSetup,
  toggleProfileViewOption,
  toggleSettings,
  undoPathsMark,
  updateAutomationSetting,
  updateUpgradePriority,
  updateUpgradeSelection,
  useAdbDevice,
};

// Each distinct text is logged once for the page's life, so a failure that repeats cannot flood the log.
const MAX_REPORTED_ERROR_LENGTH = 400;
const reportedErrorTexts = new Set();

function reportUnexpectedError(message) {
  // Cut by UTF-16 units, as the page's strings count them.
  const text = String(message || 'Unexpected error').slice(0, MAX_REPORTED_ERROR_LENGTH);
  if (reportedErrorTexts.has(text)) return;
  reportedErrorTexts.add(text);
  try {
    deps.addLogEntry(text, 'event-engine');
  } catch (error) {
    console.warn('Could not record unexpected error:', error);
  }
}

function reportUiActionError(name, error) {
  console.warn('UI action "' + name + '" failed:', error);
  reportUnexpectedError('Action "' + name + '" failed: ' + invokeErrorText(error));
}

// A link the page shows opens in the user's browser, through the back-end; only web addresses go.
export function openExternalUrl(url) {
  const address = String(url === null || url === undefined ? '' : url);
  if (!/^https?:\/\//i.test(address)) return Promise.resolve();
  const logFailure = (text) => deps.addLogEntry('Couldn’t open link ' + address + ': ' + text, 'event-engine');
  return window.transport
    .post('/api/open-url', { url: address })
    .then((response) => response.json())
    .then((reply) => {
      if (reply && reply.ok === false) {
        const error = reply.error;
        logFailure((error && error.message) || (typeof error === 'string' && error) || 'Link unavailable');
      }
    })
    .catch((error) => logFailure(invokeErrorText(error)));
}

function dataNumber(element, name) {
  const number = Number(element.getAttribute(name));
  return Number.isFinite(number) ? number : 0;
}

function dataText(element, name) {
  return element.getAttribute(name);
}

export const UI_ACTIONS = {
  click: {
    'set-route': (el) => deps.setRoute(dataText(el, 'data-route')),
    'toggle-engine': () => deps.toggleEngine(),
    'refresh-dashboard': () => deps.refreshDashboard(),
    'open-update-download': () => deps.openUpdateDownload(),
    'dismiss-update': () => deps.dismissUpdate(),
    'check-for-updates': () => deps.checkForUpdates(),
    'support-open-update-download': () => deps.supportOpenUpdateDownload(),
    'toggle-settings': (el) => deps.toggleSettings(dataText(el, 'data-automation')),
    'close-automation-settings': () => {
      const dialog = document.getElementById('automation-settings-dialog');
      if (dialog && typeof dialog.close === 'function') dialog.close();
    },
    'toggle-controls': () => deps.toggleControls(),
    'send-screen-key': (el) => deps.sendScreenKey(dataText(el, 'data-keycode')),
    'fetch-device-controls': () => deps.fetchDeviceControls(),
    'execute-device-control': (el) => deps.executeDeviceControl(dataText(el, 'data-control')),
    'refresh-game-profile': () => deps.fetchGameProfile(true),
    'export-profile-images': () => deps.exportGameProfileImages(),
    'select-profile-section': (el) => deps.selectProfileSection(dataText(el, 'data-profile-section')),
    'page-game-profile': (el) => deps.pageGameProfile(dataNumber(el, 'data-delta')),
    'gp-set': (el) => deps.selectProfileViewOption(el),
    'gp-toggle': (el) => deps.toggleProfileViewOption(el),
    'gp-route': (el) => deps.setRoute(dataText(el, 'data-route')),
    'refresh-upgrade-paths': () => deps.refreshUpgradePathsSave(),
    'reset-paths-input': (el) => deps.resetPathsInput(dataText(el, 'data-path')),
    'paths-set': (el) => deps.selectPathsOption(el),
    'paths-bought': (el) => deps.markPathsStep(dataText(el, 'data-key')),
    'paths-undo-bought': () => deps.undoPathsMark(),
    'paths-clear-bought': () => deps.clearPathsMarks(),
    'paths-setup-toggle': () => deps.togglePathsSetup(),
    'paths-module-reset': (el) => deps.setPathsModuleMax(dataText(el, 'data-key'), null),
    'open-url': (el) => deps.openExternalUrl(dataText(el, 'data-url')),
    'save-global-settings': () => deps.saveGlobalSettings(),
    'export-game-save': () => deps.exportGameSave(),
    'export-database': () => deps.exportDatabase(),
    'show-health-preview': () => deps.showHealthPreview(),
    'import-database': () => deps.importDatabase(),
    'cleanup-moving-gems': () => deps.cleanupMovingGems(),
    'refresh-adb-devices': () => deps.refreshAdbDevices(),
    'use-adb-device': (el) => deps.useAdbDevice(dataNumber(el, 'data-index')),
    'copy-visible-logs': () => deps.copyVisibleLogs(),
    'download-visible-logs': () => deps.downloadVisibleLogs(),
    'reset-log-filters': () => deps.setLogFilter('', 'all'),
    'clear-log': () => deps.clearLog(),
    'prepare-support-report': () => deps.prepareSupportReport(),
    'send-support-report': () => deps.sendSupportReport(),
    'save-support-report': () => deps.saveSupportReport(),
    'edit-support-report': () => deps.editSupportReport(),
    'copy-diagnostics-summary': () => deps.copyDiagnosticsSummary(),
    'run-onboarding-checks': (el) => deps.runOnboardingChecks({ reconnect: dataText(el, 'data-reconnect') === 'true' }),
    'complete-onboarding': (el) => deps.completeOnboarding(dataText(el, 'data-skip') === 'true'),
    'open-setup-game-settings': () => deps.openSetupGameSettings(),
  },
  change: {
    'support-report-field': (el) => deps.rememberSupportReport(el),
    'set-dashboard-activity-filter': (el) => deps.setDashboardActivityFilter(el.value),
    'toggle-automation': (el) => deps.toggleAutomation(dataText(el, 'data-automation'), el.checked),
    'update-automation-setting': (el) =>
      deps.updateAutomationSetting(dataText(el, 'data-automation'), dataText(el, 'data-setting'), el),
    'automation-setting-input': (el) =>
      deps.updateAutomationSetting(dataText(el, 'data-automation'), dataText(el, 'data-setting'), el),
    'update-upgrade-selection': (el) =>
      deps.updateUpgradeSelection(dataText(el, 'data-automation'), dataText(el, 'data-setting'), el),
    'update-upgrade-priority': (el) =>
      deps.updateUpgradePriority(
        dataText(el, 'data-automation'),
        dataText(el, 'data-setting'),
        dataText(el, 'data-upgrade'),
        el
      ),
    'filter-game-profile': (el) => deps.filterGameProfile(el.value),
    'paths-override': (el) => deps.overridePathsInput(dataText(el, 'data-path'), el),
    'paths-steps': (el) => deps.setPathsSteps(el),
    'paths-setup': (el) => deps.setPathsSetup(dataText(el, 'data-kind'), el.value),
    'paths-module-max': (el) => deps.setPathsModuleMax(dataText(el, 'data-key'), el.value),
    'paths-discount-retro': (el) => deps.setPathsDiscountRetro(el.checked),
    'log-filter-severity': (el) => deps.setLogFilter(null, el.value),
    'global-settings-draft': (el, event) => deps.rememberGlobalDraft(event),
  },
  input: {
    'support-report-field': (el) => deps.rememberSupportReport(el),
    'automation-setting-input': (el) =>
      deps.rememberAutomationDraft(dataText(el, 'data-automation'), dataText(el, 'data-setting'), el),
    'search-game-profile': (el) => deps.searchGameProfile(el.value),
    'gp-search': (el) => deps.searchProfileView(el),
    'log-filter-text': (el) => deps.setLogFilter(el.value, null),
    'adb-device-input': () => deps.scheduleAdbDiscoveryRender(),
    'global-settings-draft': (el, event) => deps.rememberGlobalDraft(event),
  },
  submit: {
    'pair-wireless-device': (el, event) => {
      event.preventDefault();
      return deps.pairWirelessDevice();
    },
  },
};

function runUiAction(name, handler, element, event) {
  try {
    const outcome = handler(element, event);
    if (outcome && typeof outcome.then === 'function') {
      outcome.then(undefined, (error) => reportUiActionError(name, error));
    }
  } catch (error) {
    reportUiActionError(name, error);
  }
}

export function dispatchUiAction(event) {
  const group = Object.prototype.hasOwnProperty.call(UI_ACTIONS, event.type) ? UI_ACTIONS[event.type] : null;
  if (!group) return;
  let element = event.target;
  if (element && element.nodeType === 3) element = element.parentElement;
  const stopAtFirst = event.type === 'click' || event.type === 'submit';
  while (element && element.nodeType === 1) {
    const name = element.getAttribute('data-action');
    if (name && Object.prototype.hasOwnProperty.call(group, name)) {
      runUiAction(name, group[name], element, event);
      if (stopAtFirst) return;
    }
    element = element.parentElement;
  }
}

function describeRejection(reason) {
  // A rejection without a reason reads as the generic command failure; an empty text as an unknown reason.
  const text = reason instanceof Error ? reason.message : invokeErrorText(reason);
  return text || 'unknown reason';
}

export function installGlobalHandlers() {
  for (const type of Object.keys(UI_ACTIONS)) document.addEventListener(type, dispatchUiAction);
  if (typeof window === 'undefined' || typeof window.addEventListener !== 'function') return;
  window.addEventListener('error', (event) => {
    const message = (event.error && event.error.message) || event.message || 'Unknown script error';
    reportUnexpectedError('Unexpected error: ' + message);
  });
  window.addEventListener('unhandledrejection', (event) => {
    reportUnexpectedError('Unhandled promise rejection: ' + describeRejection(event.reason));
  });
}
