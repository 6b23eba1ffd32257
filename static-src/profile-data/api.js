// The profile data model (/profile-data.js): turns the game's tool export into the model the profile view
// draws and the share images reuse. This module assembles `GameProfileData` {build, format, SECTIONS}
// from the formatters and the build frame; main.js publishes it. It holds no state between
// calls and never talks to the back-end. The model holds texts and numbers only; the view escapes them.
// Export keys are read from `json` as the game writes them (PascalCase); save-root keys from `root` (the kit's
// camelCase form). The per-tier arrays of the export are indexed by the tier number.
import { FORMAT } from './format.js';
import { build, SECTIONS } from './build.js';

export const GameProfileData = Object.freeze({ build, format: FORMAT, SECTIONS });
