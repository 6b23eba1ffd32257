# Compile time: precompiled third-party headers and unity builds for every unit, test and benchmark,
# given through corvane_module, corvane_test and corvane_bench (cmake/CorvaneTargets.cmake), so a new
# folder gets them without a line of its own. Neither may hide a missing include: the
# `corvane_own_includes` target compiles every unit's sources without them, and scripts/test builds it
# in the sanitizer build.

# The sanitizer build (clang) goes without precompiled headers: ccache 4.7 does not rebase the paths
# clang's precompiled header is named by, so another checkout would miss every compile, and the header
# parsing they save is a small part of a clang compile.
option(CORVANE_PRECOMPILE_HEADERS "Precompile the third-party headers of every unit, test and benchmark" ON)
option(CORVANE_UNITY_BUILD "Compile the sources of each unit and test folder in unity batches" ON)
set(CORVANE_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")

# The standard library headers most of the tree includes: in every precompiled header.
set(CORVANE_PCH_STANDARD_HEADERS
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <filesystem> <functional> <map> <memory>
    <mutex> <optional> <span> <string> <string_view> <thread> <utility> <vector>)

# "<library target>|<its headers>": the headers a target gets when it sees that library.
set(CORVANE_PCH_LIBRARY_HEADERS
    "fmt::fmt|<fmt/format.h>"
    "spdlog::spdlog|<spdlog/spdlog.h>"
    "nlohmann_json::nlohmann_json|<nlohmann/json.hpp>"
    "corvane_opencv|<opencv2/core.hpp>;<opencv2/imgproc.hpp>"
    "Boost::headers|<boost/asio/ip/tcp.hpp>;<boost/beast/core.hpp>;<boost/beast/http.hpp>;<boost/beast/websocket.hpp>"
    "GTest::gtest|<gtest/gtest.h>"
    "GTest::gmock|<gmock/gmock.h>"
    "benchmark::benchmark|<benchmark/benchmark.h>")

# corvane_compile_speedups(<target> KIND LIBRARY|EXECUTABLE [NO_UNITY] [UNITY_EXCLUDE <file> ...]
#                          [PCH_EXCLUDE <file> ...])
function(corvane_compile_speedups target)
    cmake_parse_arguments(ARG "NO_UNITY" "KIND" "UNITY_EXCLUDE;PCH_EXCLUDE" ${ARGN})
    # A name that is not among the target's sources is a mistake, not a file left out.
    get_target_property(sources ${target} SOURCES)
    # The sources as declared, for the own-includes check (a unity target's SOURCES become its batches).
    set_property(TARGET ${target} PROPERTY CORVANE_DECLARED_SOURCES "${sources}")
    foreach(file IN LISTS ARG_UNITY_EXCLUDE ARG_PCH_EXCLUDE)
        if(NOT file IN_LIST sources)
            message(FATAL_ERROR "${target}: ${file} is excluded but is not one of its sources")
        endif()
    endforeach()
    foreach(file IN LISTS ARG_PCH_EXCLUDE)
        set_source_files_properties(${file} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endforeach()
    if(CORVANE_UNITY_BUILD AND NOT ARG_NO_UNITY)
        corvane_unity_batches(${target} "${ARG_UNITY_EXCLUDE};${ARG_PCH_EXCLUDE}")
    endif()
    if(CORVANE_PRECOMPILE_HEADERS)
        set_property(GLOBAL APPEND PROPERTY CORVANE_PCH_TARGETS "${target}")
        set_property(TARGET ${target} PROPERTY CORVANE_PCH_KIND ${ARG_KIND})
    endif()
endfunction()

# Unity batches are written here rather than by CMake's UNITY_BUILD: CMake 3.25 includes each file by its
# absolute path, so every other checkout's batches have other bytes and miss ccache; a path relative to
# the batch file is the same from any checkout. A file that cannot join is named in UNITY_EXCLUDE where
# its target is declared.
# The target's C++ sources, but those in `excluded` and generated ones, in their order, CORVANE_UNITY_BATCH_SIZE
# to a batch file that includes each by its path relative to that file; the batches replace them among
# the target's sources (the compiler's dependency files still name each included file). A batch file is
# rewritten only when its text changes, so configuring again rebuilds nothing.
function(corvane_unity_batches target excluded)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(folder "${binary_dir}/unity/${target}")
    set(kept "")
    set(batch_files "")
    set(pending "")
    list(LENGTH sources remaining)
    foreach(source IN LISTS sources)
        math(EXPR remaining "${remaining} - 1")
        get_source_file_property(generated "${source}" GENERATED)
        if(source MATCHES "\\.(cpp|cc|cxx)$" AND NOT source IN_LIST excluded AND NOT generated)
            set(path "${source}")
            if(NOT IS_ABSOLUTE "${path}")
                set(path "${source_dir}/${path}")
            endif()
            file(RELATIVE_PATH relative "${folder}" "${path}")
            list(APPEND pending "#include \"${relative}\"")
        else()
            list(APPEND kept "${source}")
        endif()
        list(LENGTH pending count)
        if(count GREATER 0 AND (count EQUAL CORVANE_UNITY_BATCH_SIZE OR remaining EQUAL 0))
            list(LENGTH batch_files index)
            set(batch "${folder}/unity_${index}.cpp")
            list(JOIN pending "\n" text)
            file(CONFIGURE OUTPUT "${batch}" CONTENT "// Generated by cmake/CompileSpeed.cmake.\n${text}\n" @ONLY)
            list(APPEND batch_files "${batch}")
            set(pending "")
        endif()
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batch_files})
endfunction()

# The library targets whose headers `target` compiles with: what it links, then what those pass on
# to their users (a private link of a static library is $<LINK_ONLY:...> and passes nothing on).
function(corvane_visible_libraries target out_var)
    set(seen "")
    get_target_property(pending ${target} LINK_LIBRARIES)
    if(NOT pending)
        set(pending "")
    endif()
    while(pending)
        list(POP_FRONT pending current)
        if(current MATCHES "^\\$<" OR NOT TARGET ${current} OR current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(aliased ${current} ALIASED_TARGET)
        if(aliased)
            list(APPEND pending ${aliased})
        endif()
        get_target_property(passed ${current} INTERFACE_LINK_LIBRARIES)
        if(passed)
            list(APPEND pending ${passed})
        endif()
    endwhile()
    set(${out_var} "${seen}" PARENT_SCOPE)
endfunction()

# A target gets the standard library headers the tree uses most and the headers of the third-party
# libraries it sees, never a header of our own nor one of a library it does not link (adb gets no
# OpenCV). Targets of one kind (-fPIC libraries, -fPIE executables) that see the same libraries with
# the same options and definitions share one precompiled header made by an object library of its own
# (corvane_pch_<kind>_<libraries>) and taken with REUSE_FROM, so a target waits for that header only.
# With -Winvalid-pch and -Werror a header a target cannot use fails its build instead of being parsed
# again in silence. A file the header makes g++ 12 warn about falsely (-Warray-bounds on inlined
# std::string copies) is named in PCH_EXCLUDE and compiled alone.
# Run once every target exists (deferred to the end of the top-level CMakeLists.txt).
function(corvane_assign_precompiled_headers)
    get_property(targets GLOBAL PROPERTY CORVANE_PCH_TARGETS)
    list(SORT targets)
    set(signatures "")
    foreach(target IN LISTS targets)
        corvane_visible_libraries(${target} visible)
        get_target_property(kind ${target} CORVANE_PCH_KIND)
        set(signature "${kind}")
        set(headers ${CORVANE_PCH_STANDARD_HEADERS})
        foreach(entry IN LISTS CORVANE_PCH_LIBRARY_HEADERS)
            string(FIND "${entry}" "|" bar)
            string(SUBSTRING "${entry}" 0 ${bar} library)
            math(EXPR after "${bar} + 1")
            string(SUBSTRING "${entry}" ${after} -1 library_headers)
            if(library IN_LIST visible)
                string(APPEND signature "+${library}")
                list(APPEND headers ${library_headers})
            endif()
        endforeach()
        # What the libraries pass on to the compile line, which the header must be made with too.
        set(passed_options "")
        set(passed_definitions "")
        foreach(library IN LISTS visible)
            get_target_property(options ${library} INTERFACE_COMPILE_OPTIONS)
            get_target_property(definitions ${library} INTERFACE_COMPILE_DEFINITIONS)
            if(NOT options)
                set(options "")
            endif()
            if(NOT definitions)
                set(definitions "")
            endif()
            foreach(item IN LISTS options)
                if(NOT item MATCHES "\\$<")
                    list(APPEND passed_options "${item}")
                endif()
            endforeach()
            foreach(item IN LISTS definitions)
                if(NOT item MATCHES "\\$<")
                    list(APPEND passed_definitions "${item}")
                endif()
            endforeach()
        endforeach()
        list(REMOVE_DUPLICATES passed_options)
        list(REMOVE_DUPLICATES passed_definitions)
        list(SORT passed_options)
        list(SORT passed_definitions)
        # The target's own options that change the header's meaning (CORVANE_PCH_OPTIONS: a test's -O0).
        get_target_property(own_options ${target} CORVANE_PCH_OPTIONS)
        if(NOT own_options)
            set(own_options "")
        endif()
        list(APPEND passed_options ${own_options})
        set(flags ${passed_options} ${passed_definitions})
        string(SHA1 flags_hash "${flags}")
        string(SUBSTRING "${flags_hash}" 0 8 flags_hash)
        string(MAKE_C_IDENTIFIER "${signature}" key)
        string(TOLOWER "corvane_pch_${key}_${flags_hash}" maker)
        if(NOT TARGET ${maker})
            corvane_add_pch_maker(${maker} ${kind} "${visible}" "${headers}")
            target_compile_options(${maker} PRIVATE ${passed_options})
            target_compile_definitions(${maker} PRIVATE ${passed_definitions})
        endif()
        target_precompile_headers(${target} REUSE_FROM ${maker})
    endforeach()
endfunction()

# The object library that makes one shared precompiled header: compiled like the targets that take it
# (the project's warnings, the libraries' definitions, the same position-independence), from one
# empty source.
function(corvane_add_pch_maker maker kind visible headers)
    set(source "${CMAKE_BINARY_DIR}/pch/pch_maker.cpp")
    if(NOT EXISTS "${source}")
        file(WRITE "${source}" "// Compiled only to make a precompiled header (cmake/CompileSpeed.cmake).\n")
    endif()
    add_library(${maker} OBJECT "${source}")
    corvane_project_warnings(${maker})
    foreach(entry IN LISTS CORVANE_PCH_LIBRARY_HEADERS)
        string(FIND "${entry}" "|" bar)
        string(SUBSTRING "${entry}" 0 ${bar} library)
        if(library IN_LIST visible)
            target_link_libraries(${maker} PRIVATE ${library})
        endif()
    endforeach()
    if(kind STREQUAL "LIBRARY")
        set_target_properties(${maker} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    else()
        set_target_properties(${maker} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${maker} PRIVATE -fPIE)
    endif()
    target_precompile_headers(${maker} PRIVATE ${headers})
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL corvane_assign_precompiled_headers)

# corvane_own_includes: every unit's sources, one at a time, with neither precompiled headers nor unity
# batches, compiled no further than the checks need (clang: intermediate code, which ccache keeps; g++:
# syntax only), so a file that compiles only because a precompiled header or an earlier file of its
# batch brought in what it uses fails here.
function(corvane_add_own_includes_check)
    get_property(units GLOBAL PROPERTY CORVANE_MODULE_FOLDERS)
    add_custom_target(corvane_own_includes)
    foreach(unit IN LISTS units)
        string(REPLACE "/" "_" name "${unit}")
        set(library corvane_${name})
        get_target_property(sources ${library} CORVANE_DECLARED_SOURCES)
        get_target_property(source_dir ${library} SOURCE_DIR)
        set(files "")
        foreach(source IN LISTS sources)
            if(source MATCHES "\\.cpp$")
                if(NOT IS_ABSOLUTE "${source}")
                    set(source "${source_dir}/${source}")
                endif()
                list(APPEND files "${source}")
            endif()
        endforeach()
        set(check ${library}_own_includes)
        add_library(${check} OBJECT EXCLUDE_FROM_ALL ${files})
        foreach(property IN ITEMS INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES)
            get_target_property(value ${library} ${property})
            if(value)
                set_property(TARGET ${check} PROPERTY ${property} "${value}")
            endif()
        endforeach()
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            # The checked files go as far as LLVM's intermediate code, without optimising or machine
            # code: a little more than syntax only, but with an output file, which ccache keeps, so a
            # second run (or a clone elsewhere) checks only the files that changed.
            target_compile_options(${check} PRIVATE -emit-llvm -O0 -g0 -Xclang -disable-llvm-passes)
        else()
            target_compile_options(${check} PRIVATE -fsyntax-only)
            set_target_properties(${check} PROPERTIES CXX_COMPILER_LAUNCHER "")
        endif()
        set_target_properties(${check} PROPERTIES UNITY_BUILD OFF DISABLE_PRECOMPILE_HEADERS ON)
        add_dependencies(corvane_own_includes ${check})
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL corvane_add_own_includes_check)
