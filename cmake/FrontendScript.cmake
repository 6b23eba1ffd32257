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
# Layers inside a bundle: helpers at the bottom (app: helpers.js, h264.js; the others: base.js, format.js,
# blocks.js, helpers.js), the pages or tables, readers and tabs above them, main.js on top: the only code run
# at load, and the one place a bundle's global is set. The bundles share no module; profile-view reads the
# others' globals when it draws.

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
