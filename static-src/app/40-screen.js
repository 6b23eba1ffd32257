// Placeholder until the live screen viewer, its touch and keys and its video decoding are built.

function setupScreenTouch() {}
function syncScreenControls() {}
