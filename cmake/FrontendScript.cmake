# The page script "/app.js": the files of static-src/app/ joined in file-name order, each followed by a line
# feed, into <build>/static-gen/app.js. The asset packer takes it from CORVANE_APP_JS.
file(GLOB CORVANE_APP_JS_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/static-src/app/*.js")
list(SORT CORVANE_APP_JS_SOURCES)
set(CORVANE_STATIC_GEN_DIR "${CMAKE_BINARY_DIR}/static-gen")
set(CORVANE_APP_JS "${CORVANE_STATIC_GEN_DIR}/app.js")
add_custom_command(
    OUTPUT "${CORVANE_APP_JS}"
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/static-src/app" "-DOUTPUT=${CORVANE_APP_JS}"
        -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/JoinAppScript.cmake"
    DEPENDS ${CORVANE_APP_JS_SOURCES} "${CMAKE_CURRENT_SOURCE_DIR}/cmake/JoinAppScript.cmake"
    COMMENT "Joining static-src/app into static-gen/app.js"
    VERBATIM)
add_custom_target(corvane_app_js ALL DEPENDS "${CORVANE_APP_JS}")
