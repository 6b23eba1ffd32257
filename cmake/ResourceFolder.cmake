# The resources/ folder beside the corvane executable, as an installed program has it:
# config.yaml, templates/ and model-runtime/ linked from the source tree's resources/ when they
# exist there, and ocr/ with Debian's Tesseract program, libraries and English data.
# Assembled at configure time; nothing is written into the source tree.

set(CORVANE_BUILD_RESOURCE_DIR "${CMAKE_BINARY_DIR}/resources")
set(CORVANE_BUILD_OCR_DIR "${CORVANE_BUILD_RESOURCE_DIR}/ocr")

# Older build trees had resources/ as one link into the source tree; never write through it.
if(IS_SYMLINK "${CORVANE_BUILD_RESOURCE_DIR}")
    file(REMOVE "${CORVANE_BUILD_RESOURCE_DIR}")
endif()
file(MAKE_DIRECTORY "${CORVANE_BUILD_OCR_DIR}")

foreach(name config.yaml templates model-runtime)
    if(EXISTS "${CORVANE_RESOURCE_DIR}/${name}")
        file(CREATE_LINK "${CORVANE_RESOURCE_DIR}/${name}" "${CORVANE_BUILD_RESOURCE_DIR}/${name}" SYMBOLIC)
    elseif(IS_SYMLINK "${CORVANE_BUILD_RESOURCE_DIR}/${name}")
        file(REMOVE "${CORVANE_BUILD_RESOURCE_DIR}/${name}")
    endif()
endforeach()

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
