# Page scripts built from static-src/ into <build>/static-gen<key>; each call adds "<key>=<file>" to
# CORVANE_BUNDLED_SCRIPTS, which the asset packer takes as extra entries, so the served names stay.
#
# Module graph: every folder of static-src/ is ES modules, each bundled by corvane_bundled_script from its
# main.js (esbuild, one IIFE script per folder):
#   app/main.js                  -> "/app.js"                   no global
#   towersdk/main.js             -> "/vendor/towersdk.js"       global TowerSDK
#   profile-data/main.js         -> "/profile-data.js"          global GameProfileData
#   profile-view/main.js         -> "/profile-view.js"          global GameProfileView
#   upgrade-paths-inputs/main.js -> "/upgrade-paths-inputs.js"  global UpgradePathsInputs
# In app/, helpers.js is the bottom layer; shell.js (routes, fetches, the event stream) and one module per
# page (dashboard, automations, screen with h264/video/touch, controls, settings, setup, log, support,
# profile, paths with paths-views/paths-panels) import it and each other; actions.js (the delegated action
# table) sits above the pages and main.js on top: it alone runs code at load, and it hands the module
# namespaces to the tests only when they marked the page before the script ran. In the other folders main.js
# alone sets the global, from api.js, which assembles the frozen object from the modules; below it the helpers
# (base.js, format.js, blocks.js, helpers.js), then the tables, readers and section builders or tabs that
# import them. The bundles share no module: profile-view reads TowerSDK, GameProfileData and GameIcons from
# the page's globals when it draws, and the app loads the on-demand bundles when a page needs them.
#
# In detail: static/ (index.html, styles.css, transport.js, upgrade-paths-setup.js, game-icons.js,
# profile-share.js, vendor/towersdk-LICENSE.txt) is packed as it stands. static-src/app/ is the page script.
# The live screen viewer's pure halves are there: h264.js (the H.264 framing: start codes and length prefixes,
# the avc decoder description and the codec string, key frames and parameter sets; stateless), screen.js (the
# stream's video packet reader, the status kinds and the waiting label) and video.js (the decoder candidates,
# the payload in the configured framing, the strictly increasing timestamps; the decoder's state). The kit is
# Corvane's own stand-in for the game-data kit (its tables are invented for Corvane and are not the game's
# data; api.js lists the save-root keys its readers read): the decoder (decode.js: one pass over the export's
# bytes counts depth, refuses unsafe and conflicting keys and lower-cases each key's first letter in place
# before JSON.parse builds anything), the tables (tables-*.js), the save readers (readers.js) and the planner
# half the upgrade path pages call (planner-tables.js, planner-readers.js, planners.js: one greedy routine
# whose formulas its header states as Corvane's own, planner-values.js). The profile model: the formatters
# (format.js), the build frame (build.js, which calls one builder module per group of sections; those share
# readers.js). The profile view: the formats, colour rules and blocks (blocks.js), one module per tab
# (overview.js, battle.js, year.js, lifetime.js, collections.js with collection-icons.js, builds.js with its
# line icons and the research calendar) and the entry point with the tab bar and section table (render.js);
# static/game-icons.js (GameIcons) holds the program's own drawings; static/profile-share.js
# (GameProfileShare) draws and captures the profile's share images. The path inputs: the shared helpers and
# override writer (helpers.js: an override is written only along own properties the build set, never through
# __proto__, prototype or constructor), the eEcon inputs build (econ.js: every input with its provenance, the
# notes naming the reference data), the eHP and eRegen inputs buildDefense with the save readings both path
# builders share (defense.js), the eDamage inputs buildDamage (damage.js), and the module slot limits and
# shard costs (modules.js). static/upgrade-paths-setup.js (UpgradePathsSetup, also module.exports) reads the
# save's flat preset blocks and wears a chosen loadout on a shallow copy of the save root; it needs nothing of
# the kit. The pages load these scripts on demand; all are stateless. transport.js is the page's one road to
# the back-end: createTransport(scope) over the shell's page API (corvaneShell, corvaneBridge), with a
# same-origin HTTP and /ws fallback. The front-end node tests import the modules of static-src/ directly
# (support/page_modules.js: a fresh instance of the app's whole module graph where a case needs a fresh page,
# spies through the modules' `deps` seams) and run the served on-demand bundles with loadPageScript(key) (from
# CORVANE_STATIC_GEN), under TZ=UTC; support/export_fixture.js makes the game tool exports they read.
set(CORVANE_STATIC_GEN_DIR "${CMAKE_BINARY_DIR}/static-gen")
set(CORVANE_BUNDLED_SCRIPTS)

# The bundler, installed from package-lock.json by scripts/setup (its native binary, so no install script is
# needed and node is not).
file(GLOB CORVANE_ESBUILD_CANDIDATES "${CMAKE_CURRENT_SOURCE_DIR}/node_modules/@esbuild/*/bin/esbuild")
if(CORVANE_ESBUILD_CANDIDATES)
    list(GET CORVANE_ESBUILD_CANDIDATES 0 CORVANE_ESBUILD)
else()
    message(FATAL_ERROR "esbuild is missing (node_modules/@esbuild/<platform>/bin/esbuild): run scripts/setup")
endif()

# corvane_bundled_script(<key> <entry module>): bundles the entry module and every module it imports into
# one plain script (IIFE, strict, not minified) at <build>/static-gen<key>. esbuild fails the build when a
# module imports a name no module exports. Paths are relative to the project root, so the output does not
# depend on the build folder. Every *.js of the entry's folder is a dependency.
function(corvane_bundled_script key entry)
    set(source_root "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(source_dir "${source_root}/${entry}" DIRECTORY)
    file(GLOB sources CONFIGURE_DEPENDS "${source_dir}/*.js")
    set(output "${CORVANE_STATIC_GEN_DIR}${key}")
    string(REGEX REPLACE "[^A-Za-z0-9]+" "_" target_name "corvane_bundled${key}")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${CORVANE_ESBUILD}" "${entry}" --bundle --format=iife --charset=utf8 --log-level=warning
            "--banner:js='use strict';" "--outfile=${output}"
        WORKING_DIRECTORY "${source_root}"
        DEPENDS ${sources} "${source_dir}/package.json" "${CORVANE_ESBUILD}"
        COMMENT "Bundling ${entry} into static-gen${key}"
        VERBATIM)
    add_custom_target(${target_name} ALL DEPENDS "${output}")
    set(CORVANE_BUNDLED_SCRIPTS ${CORVANE_BUNDLED_SCRIPTS} "${key}=${output}" PARENT_SCOPE)
endfunction()

corvane_bundled_script(/app.js static-src/app/main.js)
set(CORVANE_APP_JS "${CORVANE_STATIC_GEN_DIR}/app.js")
corvane_bundled_script(/vendor/towersdk.js static-src/towersdk/main.js)
corvane_bundled_script(/profile-data.js static-src/profile-data/main.js)
corvane_bundled_script(/profile-view.js static-src/profile-view/main.js)
corvane_bundled_script(/upgrade-paths-inputs.js static-src/upgrade-paths-inputs/main.js)
