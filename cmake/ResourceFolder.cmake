# The resources/ folder beside the corvane executable, as an installed program has it:
# config.yaml and templates/ linked from the source tree's resources/ when they exist there,
# model-runtime/ with the ONNX Runtime library and links to the source tree's model files, and ocr/
# with Debian's Tesseract program, libraries and English data.
# Assembled at configure time; nothing is written into the source tree.

set(CORVANE_BUILD_RESOURCE_DIR "${CMAKE_BINARY_DIR}/resources")
set(CORVANE_BUILD_OCR_DIR "${CORVANE_BUILD_RESOURCE_DIR}/ocr")

# Older build trees had resources/ as one link into the source tree; never write through it.
if(IS_SYMLINK "${CORVANE_BUILD_RESOURCE_DIR}")
    file(REMOVE "${CORVANE_BUILD_RESOURCE_DIR}")
endif()
file(MAKE_DIRECTORY "${CORVANE_BUILD_OCR_DIR}")

foreach(name config.yaml templates)
    if(EXISTS "${CORVANE_RESOURCE_DIR}/${name}")
        file(CREATE_LINK "${CORVANE_RESOURCE_DIR}/${name}" "${CORVANE_BUILD_RESOURCE_DIR}/${name}" SYMBOLIC)
    elseif(IS_SYMLINK "${CORVANE_BUILD_RESOURCE_DIR}/${name}")
        file(REMOVE "${CORVANE_BUILD_RESOURCE_DIR}/${name}")
    endif()
endforeach()

# model-runtime/ is a folder of its own: the ONNX Runtime library that scripts/setup fetched, its
# version file, and links to whatever model files the source tree's resources/model-runtime/ holds.
set(CORVANE_BUILD_MODEL_DIR "${CORVANE_BUILD_RESOURCE_DIR}/model-runtime")
if(IS_SYMLINK "${CORVANE_BUILD_MODEL_DIR}")
    file(REMOVE "${CORVANE_BUILD_MODEL_DIR}")
endif()
file(MAKE_DIRECTORY "${CORVANE_BUILD_MODEL_DIR}")
file(GLOB corvane_built_model_entries "${CORVANE_BUILD_MODEL_DIR}/*")
foreach(entry IN LISTS corvane_built_model_entries)
    if(IS_SYMLINK "${entry}")
        file(REMOVE "${entry}")
    endif()
endforeach()
file(GLOB corvane_source_model_files "${CORVANE_RESOURCE_DIR}/model-runtime/*")
foreach(source IN LISTS corvane_source_model_files)
    get_filename_component(entry_name "${source}" NAME)
    # The runtime and its version always come from the build, never through a source link.
    if(NOT entry_name STREQUAL "libonnxruntime.so.1" AND NOT entry_name STREQUAL "ONNXRUNTIME_VERSION")
        file(CREATE_LINK "${source}" "${CORVANE_BUILD_MODEL_DIR}/${entry_name}" SYMBOLIC)
    endif()
endforeach()
file(CREATE_LINK "${CORVANE_ORT_LIBRARY}" "${CORVANE_BUILD_MODEL_DIR}/libonnxruntime.so.1" SYMBOLIC)
file(CONFIGURE OUTPUT "${CORVANE_BUILD_MODEL_DIR}/ONNXRUNTIME_VERSION" CONTENT "${CORVANE_ORT_VERSION}\n")

set(corvane_lib_dirs "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}" /usr/lib/x86_64-linux-gnu /usr/lib)
find_program(CORVANE_TESSERACT_PROGRAM tesseract PATHS /usr/bin)
find_file(CORVANE_TESSERACT_LIBRARY libtesseract.so.5 PATHS ${corvane_lib_dirs} NO_DEFAULT_PATH)
find_file(CORVANE_LEPTONICA_LIBRARY liblept.so.5 PATHS ${corvane_lib_dirs} NO_DEFAULT_PATH)
find_path(CORVANE_TESSDATA_DIR eng.traineddata PATHS /usr/share/tesseract-ocr/5/tessdata NO_DEFAULT_PATH)

foreach(pair
        "CORVANE_TESSERACT_PROGRAM|tesseract|tesseract-ocr"
        "CORVANE_TESSERACT_LIBRARY|libtesseract.so.5|libtesseract5 (installed with libtesseract-dev)"
        "CORVANE_LEPTONICA_LIBRARY|liblept.so.5|liblept5 (installed with libleptonica-dev)"
        "CORVANE_TESSDATA_DIR|tessdata/eng.traineddata|tesseract-ocr-eng")
    string(REPLACE "|" ";" parts "${pair}")
    list(GET parts 0 var)
    list(GET parts 1 file)
    list(GET parts 2 package)
    if(NOT ${var})
        message(FATAL_ERROR "Tesseract file ${file} not found; install the Debian package ${package} "
                            "(scripts/setup does this)")
    endif()
endforeach()

file(CREATE_LINK "${CORVANE_TESSERACT_PROGRAM}" "${CORVANE_BUILD_OCR_DIR}/tesseract" SYMBOLIC)
file(CREATE_LINK "${CORVANE_TESSERACT_LIBRARY}" "${CORVANE_BUILD_OCR_DIR}/libtesseract.so.5" SYMBOLIC)
file(CREATE_LINK "${CORVANE_LEPTONICA_LIBRARY}" "${CORVANE_BUILD_OCR_DIR}/liblept.so.5" SYMBOLIC)
file(CREATE_LINK "${CORVANE_TESSDATA_DIR}" "${CORVANE_BUILD_OCR_DIR}/tessdata" SYMBOLIC)
