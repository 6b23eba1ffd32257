# CORVANE_PILLOW_PYTHON: an interpreter with Debian's Pillow (python3-pil), the reference of the
# detector input's resize in the model tests and benchmarks.
include_guard(GLOBAL)

function(corvane_python_has_pillow result candidate)
    execute_process(COMMAND "${candidate}" -c "from PIL import Image; Image.Resampling.BILINEAR"
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

# Debian's interpreter first: an interpreter earlier on PATH (pyenv and the like) lacks the package.
find_program(CORVANE_PILLOW_PYTHON NAMES python3 HINTS /usr/bin VALIDATOR corvane_python_has_pillow)
if(NOT CORVANE_PILLOW_PYTHON)
    message(FATAL_ERROR "No Python 3 interpreter here can import PIL, the reference of the detector "
                        "input's resize: install the Debian package python3-pil (scripts/setup does this)")
endif()
