// The served script's entry: publishes the frozen global `GameProfileView` to the page.
import { GameProfileView } from './api.js';

globalThis.GameProfileView = GameProfileView;
