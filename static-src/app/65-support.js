// Placeholder until the support page and update notices are built.

function renderSupportView() {
  return (
    '<div class="scroll-area support-view"><div class="page-head"><div><h1 class="page-title">Support</h1></div></div>' +
    emptyState('help', 'Support is not available yet.') +
    '</div>'
  );
}

function renderSupportDiagnostics() {}
function renderSupportUpdates() {}
function fetchUpdateStatus() {}
function checkForUpdates(options) {}
function isUpdateNoticeVisible() {
  return false;
}
function openUpdateDownload() {}
function dismissUpdate() {}
function supportOpenUpdateDownload() {}
function prepareSupportReport() {}
function sendSupportReport() {}
function saveSupportReport() {}
function editSupportReport() {}
function copyDiagnosticsSummary() {}
function rememberSupportReport(element) {}
