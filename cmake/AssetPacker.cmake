# corvane_asset_library(<target> FOLDER <dir> FUNCTION <name> [ENTRIES key=file ...]
#                       [PAGE_SCRIPTS name=file ...])
# Packs every file below <dir> (and the extra entries) into the static library <target>, whose
# header <target>.hpp declares `const app_context::AssetTable& corvane::<name>()`. The packer runs
# again when a file below <dir> changes, is added or is removed (the folders' own times change
# then).
function(corvane_asset_library target)
    cmake_parse_arguments(ARG "" "FOLDER;FUNCTION" "ENTRIES;PAGE_SCRIPTS" ${ARGN})
    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    file(GLOB_RECURSE tree_items CONFIGURE_DEPENDS LIST_DIRECTORIES true "${ARG_FOLDER}/*")
    set(depends corvane_asset_packer "${ARG_FOLDER}" ${tree_items})
    set(args --folder "${ARG_FOLDER}" --out-dir "${out_dir}" --name "${target}" --function
        "${ARG_FUNCTION}")
    foreach(kind ENTRIES PAGE_SCRIPTS)
        if(kind STREQUAL "ENTRIES")
            set(flag --entry)
        else()
            set(flag --page-script)
        endif()
        foreach(item IN LISTS ARG_${kind})
            string(REGEX REPLACE "^[^=]*=" "" item_file "${item}")
            list(APPEND args ${flag} "${item}")
            list(APPEND depends "${item_file}")
        endforeach()
    endforeach()
    set(outputs "${out_dir}/${target}.cpp" "${out_dir}/${target}.hpp" "${out_dir}/${target}.bin")
    add_custom_command(OUTPUT ${outputs}
        COMMAND corvane_asset_packer ${args}
        DEPENDS ${depends}
        COMMENT "Packing ${ARG_FOLDER} into ${target}"
        VERBATIM)
    # The source pulls the blob in with .incbin, which no compiler dependency scan sees.
    set_source_files_properties("${out_dir}/${target}.cpp" PROPERTIES OBJECT_DEPENDS
        "${out_dir}/${target}.bin")
    add_library(${target} STATIC "${out_dir}/${target}.cpp")
    corvane_project_warnings(${target})
    target_include_directories(${target} PUBLIC "${out_dir}")
    target_link_libraries(${target} PUBLIC corvane_app_context)
endfunction()
