// Placeholder until the screen's touch and keys are built: the names the viewer's session resets.

let screenNativePendingMove = null; // the newest move not yet sent
let screenNativeControlQueue = Promise.resolve(); // the chain every control message joins

function setupScreenTouch() {}
function cancelScreenInteraction(emitNativeCancel = true) {}
