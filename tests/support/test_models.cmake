# The tiny detector models of the model tests and benchmarks, written into the build tree by
# make_models.py with an interpreter that has Debian's python3-onnx. Included by tests/support and
# bench/model; the first includer defines the target corvane_test_models.

set(CORVANE_TEST_MODELS_DIR "${CMAKE_BINARY_DIR}/test-models")
include_guard(GLOBAL)

function(corvane_python_has_onnx result candidate)
    execute_process(COMMAND "${candidate}" -c "import onnx, numpy"
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

# Debian's interpreter first: an interpreter earlier on PATH (pyenv and the like) lacks the package.
find_program(CORVANE_ONNX_PYTHON NAMES python3 HINTS /usr/bin VALIDATOR corvane_python_has_onnx)
if(NOT CORVANE_ONNX_PYTHON)
    message(FATAL_ERROR "No Python 3 interpreter here can import onnx and numpy, which the tiny test "
                        "models need: install the Debian package python3-onnx (scripts/setup does this)")
endif()

set(corvane_models_script "${CMAKE_CURRENT_LIST_DIR}/make_models.py")
set(corvane_models_stamp "${CORVANE_TEST_MODELS_DIR}/.stamp")
add_custom_command(OUTPUT "${corvane_models_stamp}"
    COMMAND "${CORVANE_ONNX_PYTHON}" "${corvane_models_script}" "${CORVANE_TEST_MODELS_DIR}"
    COMMAND ${CMAKE_COMMAND} -E touch "${corvane_models_stamp}"
    DEPENDS "${corvane_models_script}"
    COMMENT "Writing the tiny detector models"
    VERBATIM)
add_custom_target(corvane_test_models DEPENDS "${corvane_models_stamp}")
