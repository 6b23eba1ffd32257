# Joined page scripts: the *.js files of one folder of static-src/ joined in file-name order, each followed
# by a line feed, into <build>/static-gen<key>. Each call adds "<key>=<file>" to CORVANE_JOINED_SCRIPTS,
# which the asset packer takes as extra entries; the page script "/app.js" is one of them (CORVANE_APP_JS).
set(CORVANE_STATIC_GEN_DIR "${CMAKE_BINARY_DIR}/static-gen")
set(CORVANE_JOINED_SCRIPTS)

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
corvane_joined_script(/vendor/towersdk.js static-src/towersdk)
corvane_joined_script(/profile-data.js static-src/profile-data)
corvane_joined_script(/upgrade-paths-inputs.js static-src/upgrade-paths-inputs)
