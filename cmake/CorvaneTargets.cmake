# Helpers that give every target of the project the same shape.

include(CompileSpeed)
include(TestPaths)

function(corvane_project_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    # At -O3, GCC 12 reports overlapping, oversized or out-of-bounds copies and uninitialised reads
    # inside libstdc++'s own inlined std::string code (concatenations, a string moved inside a
    # std::variant) that cannot happen. Only the release build is spared them as errors: dev (-O2) and the sanitizer build
    # still fail on both, and the release build still prints them.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE
            $<$<CONFIG:Release>:-Wno-error=restrict -Wno-error=maybe-uninitialized
                -Wno-error=stringop-overflow -Wno-error=array-bounds>)
    endif()
endfunction()

# corvane_module(<name> SOURCES ... [LINK ...] [PUBLIC_LINK ...] [NO_UNITY] [UNITY_EXCLUDE ...]
#                [PCH_EXCLUDE ...])
# One folder of src/ as the static library corvane_<name>; includes are rooted at src/. UNITY_EXCLUDE
# names the sources that cannot join a unity batch (NO_UNITY: none joins one), PCH_EXCLUDE those
# compiled without the precompiled header (cmake/CompileSpeed.cmake).
function(corvane_module name)
    cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;LINK;PUBLIC_LINK;UNITY_EXCLUDE;PCH_EXCLUDE" ${ARGN})
    add_library(corvane_${name} STATIC ${ARG_SOURCES})
    corvane_project_warnings(corvane_${name})
    set(no_unity "")
    if(ARG_NO_UNITY)
        set(no_unity NO_UNITY)
    endif()
    corvane_compile_speedups(corvane_${name} KIND LIBRARY ${no_unity} UNITY_EXCLUDE ${ARG_UNITY_EXCLUDE}
        PCH_EXCLUDE ${ARG_PCH_EXCLUDE})
    target_include_directories(corvane_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(corvane_${name} PUBLIC ${ARG_PUBLIC_LINK} PRIVATE ${ARG_LINK})
    # The unit's folder under src/, for the include check (cmake/UnitIncludes.cmake).
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
    set_property(GLOBAL APPEND PROPERTY CORVANE_MODULE_FOLDERS "${folder}")
    if(CORVANE_DEV_PATHS)
        target_compile_definitions(corvane_${name} PRIVATE CORVANE_DEV_PATHS=1)
    else()
        target_compile_definitions(corvane_${name} PRIVATE CORVANE_DEV_PATHS=0)
    endif()
endfunction()

# corvane_test(<folder> SOURCES ... [LINK ...] [LAUNCHER command ...] [TEST_PROPERTIES ...]
#              [NO_UNITY] [UNITY_EXCLUDE ...] [PCH_EXCLUDE ...])
# One GoogleTest executable <folder>_tests, its cases registered with CTest. A LAUNCHER runs the
# executable (listing and cases alike) as its last argument; TEST_PROPERTIES go to every case;
# NO_UNITY, UNITY_EXCLUDE and PCH_EXCLUDE as for corvane_module.
function(corvane_test folder)
    cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;LINK;LAUNCHER;TEST_PROPERTIES;UNITY_EXCLUDE;PCH_EXCLUDE" ${ARGN})
    string(REPLACE "/" "_" exe "${folder}")
    set(exe "${exe}_tests")
    add_executable(${exe} ${ARG_SOURCES})
    corvane_project_warnings(${exe})
    set(no_unity "")
    if(ARG_NO_UNITY)
        set(no_unity NO_UNITY)
    endif()
    corvane_compile_speedups(${exe} KIND EXECUTABLE ${no_unity} UNITY_EXCLUDE ${ARG_UNITY_EXCLUDE}
        PCH_EXCLUDE ${ARG_PCH_EXCLUDE})
    target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(${exe} PRIVATE ${ARG_LINK} corvane_test_support GTest::gmock GTest::gtest_main)
    # A test's own files are compiled without optimising them: the optimiser over the test bodies (each
    # assertion a branch of its own) was half of the sanitizer build's time, and a third of what the dev
    # build spends on them. The code under test, in the libraries and the test support, keeps the build's
    # optimisation, and the sanitizers check the same. The precompiled header is made with it too.
    target_compile_options(${exe} PRIVATE -O0)
    set_property(TARGET ${exe} PROPERTY CORVANE_PCH_OPTIONS -O0)
    if(ARG_LAUNCHER)
        set_property(TARGET ${exe} PROPERTY CROSSCOMPILING_EMULATOR ${ARG_LAUNCHER})
    endif()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "CORVANE_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp" ${ARG_TEST_PROPERTIES})
endfunction()

# corvane_bench(<folder> SOURCES ... [LINK ...] [PCH_EXCLUDE ...]): one Google Benchmark executable
# <folder>_bench. Precompiled headers, but no unity batches: a benchmark's files stay the translation
# units they are.
function(corvane_bench folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINK;PCH_EXCLUDE" ${ARGN})
    string(REPLACE "/" "_" exe "${folder}")
    set(exe "${exe}_bench")
    add_executable(${exe} ${ARG_SOURCES})
    corvane_project_warnings(${exe})
    corvane_compile_speedups(${exe} KIND EXECUTABLE NO_UNITY PCH_EXCLUDE ${ARG_PCH_EXCLUDE})
    target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(${exe} PRIVATE ${ARG_LINK} benchmark::benchmark_main)
    set_property(GLOBAL APPEND PROPERTY CORVANE_BENCHMARKS ${exe})
endfunction()

# corvane_fuzz_target(<name> SOURCES ... [LINK ...]): one libFuzzer executable fuzz_<name>.
function(corvane_fuzz_target name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_include_directories(fuzz_${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LINK})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY CORVANE_FUZZ_TARGETS ${name})
endfunction()
