// The served script's entry: publishes the frozen global `UpgradePathsInputs` to the page.
import { UpgradePathsInputs } from './api.js';

globalThis.UpgradePathsInputs = UpgradePathsInputs;
