# Joined page scripts: the *.js files of one folder of static-src/ joined in file-name order, each followed
# by a line feed, into <build>/static-gen<key>. Each call adds "<key>=<file>" to CORVANE_JOINED_SCRIPTS,
# which the asset packer takes as extra entries; the page script "/app.js" is one of them (CORVANE_APP_JS).
#
# In detail: The front-end is static/ (index.html, styles.css, transport.js, upgrade-paths-setup.js,
# vendor/towersdk-LICENSE.txt, packed into the program by the asset table) and the folders of
# static-src/, each joined by corvane_joined_script(<key> <folder>) (cmake/FrontendScript.cmake: the
# folder's *.js in file-name order, each followed by a line feed, into <build>/static-gen<key>,
# listed in CORVANE_JOINED_SCRIPTS, which the asset packer takes as extra entries): static-src/app/
# is "/app.js" (CORVANE_APP_JS), the page script: its areas, one file per area, share one
# classic-script scope; only 99-bootstrap.js runs code at load, and under node (a module object
# present) it only exports the pure helpers and tables. The live screen viewer's pure halves are
# there: 41-h264.js (the H.264 framing: start codes and length prefixes, the avc decoder description
# and the codec string, key frames and parameter sets; stateless), 40-screen.js (the stream's video
# packet reader, the status kinds and the waiting label) and 42-video.js (the decoder candidates,
# the payload in the configured framing, the strictly increasing timestamps; the decoder's state).
# static-src/towersdk/ is "/vendor/towersdk.js", Corvane's own stand-in for the game-data kit (the
# global TowerSDK, frozen; its tables are invented for Corvane and are not the game's data;
# 00-open.js lists the save-root keys its readers read): the decoder (20-decode.js: one pass over
# the export's bytes counts depth, refuses unsafe and conflicting keys and lower-cases each key's
# first letter in place before JSON.parse builds anything), the tables (30–32), the save readers
# (35-readers.js) and the planner half the upgrade path pages call (40-planner-tables.js,
# 50-planner-readers.js, 60-planners.js: one greedy routine whose formulas its header states as
# Corvane's own, 70-planner-values.js). static-src/profile-data/ is "/profile-data.js", the profile
# data model (GameProfileData {build, format, SECTIONS}, also module.exports): the formatters
# (10-format.js), the build frame (20-build.js) and one file per group of sections. static-src/profile-view/
# is "/profile-view.js" (GameProfileView, frozen; under node module.exports also lists the building blocks): the
# formats, colour rules and blocks (10-blocks.js), the Overview tab (20-overview.js), the Battle, Year in Review
# and Lifetime stats tabs (30-battle.js, 35-year.js, 40-lifetime.js; the files share one scope, so each tab's own
# helpers carry its prefix) and the entry point with the tab bar and section table (90-render.js);
# the Collections tab (50-collections.js) with its own card and weapon stroke drawings (45-collection-icons.js);
# the Builds tab (60-builds.js) with its own line icons (bots, chips, guardian, medal, gift) and the research
# calendar; static/game-icons.js (GameIcons) holds the program's own drawings;
# static/profile-share.js (GameProfileShare) draws and captures the profile's share images.
# static-src/upgrade-paths-inputs/ is "/upgrade-paths-inputs.js" (UpgradePathsInputs, frozen, also
# module.exports): the shared helpers and override writer (10-helpers.js: an override is written
# only along own properties the build set, never through __proto__, prototype or constructor), the
# eEcon tables and the eEcon input builder build (20-econ.js: every input with its provenance, the
# notes naming the reference data), the eHP and eRegen inputs buildDefense with the save readings
# both path builders share (30-defense.js), the eDamage inputs buildDamage (40-damage.js; both reuse
# the eEcon inputs' lab modifiers and discounts and say why each upgrade cannot be bought yet), and
# the module slot limits and shard costs (50-modules.js). static/upgrade-paths-setup.js
# (UpgradePathsSetup, also module.exports) reads the save's flat preset blocks and wears a chosen
# loadout on a shallow copy of the save root; it needs nothing of the kit. The pages load these
# scripts on demand; all are stateless. transport.js is the page's one road to the back-end:
# createTransport(scope) over the shell's page API (corvaneShell, corvaneBridge), with a same-origin
# HTTP and /ws fallback. The front-end tests run the built files: loadApp (app.js) and
# loadPageScript(key) (a joined script from CORVANE_STATIC_GEN) in fresh node contexts, under
# TZ=UTC; support/export_fixture.js makes the game tool exports they read.
set(CORVANE_STATIC_GEN_DIR "${CMAKE_BINARY_DIR}/static-gen")
set(CORVANE_JOINED_SCRIPTS)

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
    set(CORVANE_JOINED_SCRIPTS ${CORVANE_JOINED_SCRIPTS} "${key}=${output}" PARENT_SCOPE)
endfunction()

# corvane_joined_script(<key> <folder>): "/app.js" only, until the app is modules too.
# corvane_joined_script(<key> <folder>): <key> is the asset key ("/vendor/towersdk.js"), <folder> the
# source folder below the project root.
function(corvane_joined_script key folder)
    set(source_dir "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
    file(GLOB sources CONFIGURE_DEPENDS "${source_dir}/*.js")
    list(SORT sources)
    set(output "${CORVANE_STATIC_GEN_DIR}${key}")
    string(REGEX REPLACE "[^A-Za-z0-9]+" "_" target_name "corvane_joined${key}")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${source_dir}" "-DOUTPUT=${output}"
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/JoinAppScript.cmake"
        DEPENDS ${sources} "${CMAKE_CURRENT_SOURCE_DIR}/cmake/JoinAppScript.cmake"
        COMMENT "Joining ${folder} into static-gen${key}"
        VERBATIM)
    add_custom_target(${target_name} ALL DEPENDS "${output}")
    set(CORVANE_JOINED_SCRIPTS ${CORVANE_JOINED_SCRIPTS} "${key}=${output}" PARENT_SCOPE)
endfunction()

corvane_joined_script(/app.js static-src/app)
set(CORVANE_APP_JS "${CORVANE_STATIC_GEN_DIR}/app.js")
corvane_bundled_script(/vendor/towersdk.js static-src/towersdk/main.js)
corvane_bundled_script(/profile-data.js static-src/profile-data/main.js)
corvane_bundled_script(/profile-view.js static-src/profile-view/main.js)
corvane_bundled_script(/upgrade-paths-inputs.js static-src/upgrade-paths-inputs/main.js)
