// The profile view (/profile-view.js): turns the profile model into the markup of the Game Profile page's tabs.
// The files of static-src/profile-view/ are joined in name order into one strict function; 99-close.js
// publishes `GameProfileView`. Every renderer is a pure function of the model, a flat view-state object and
// the page's environment, and returns an HTML string: no storage, no commands, no listeners. Every text from
// the model or the state passes through `esc` before it enters markup, and style variables come only from the
// fixed colour tables below.
(function (global) {
  'use strict';
