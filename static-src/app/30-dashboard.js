// Placeholder until the dashboard and engine control are built.

function renderDashboardView() {
  return (
    '<div class="scroll-area dashboard-view"><div class="page-head"><div><h1 class="page-title">Dashboard</h1></div></div>' +
    emptyState('dash', 'The dashboard is not available yet.') +
    '</div>'
  );
}

function renderStats(stats) {}
function renderDashboardAutomationPreview() {}
function renderClaims(claims) {}
function renderDashboardHeaderStatus() {}
function renderDashboardUpdateNotice() {}
function setEngineStatus(running, status) {}
function toggleEngine() {}
function refreshDashboard() {}
