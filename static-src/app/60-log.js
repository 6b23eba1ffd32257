// Placeholder until the activity log page is built: entries are kept, nothing is drawn.

function addLogEntry(message, className, meta) {
  logEntrySequence += 1;
  logEntries.push({ id: logEntrySequence, message, className, meta });
}

function renderLogView() {
  return (
    '<div class="scroll-area activity-log-view"><div class="page-head"><div><h1 class="page-title">Activity Log</h1></div></div>' +
    emptyState('log', 'The activity log is not available yet.') +
    '</div>'
  );
}

function renderLogEntries() {}
function copyVisibleLogs() {}
function downloadVisibleLogs() {}
function setLogFilter(text, severity) {}
function clearLog() {}
