# Writes a C++ source whose one function returns a file's text: cmake -DINPUT=<file> -DOUTPUT=<.cpp>
# -DINCLUDE=<header> -DNAMESPACE=<ns> -DFUNCTION=<name> -P EmbedText.cmake. The text goes into a raw
# string literal, so it must not hold the delimiter ")corvane_text".
file(READ "${INPUT}" text)
string(FIND "${text}" ")corvane_text" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${INPUT} holds the raw string delimiter")
endif()
# The input is named relative to the checkout: an absolute path would give the source other bytes in
# every checkout, and ccache would miss it in a clone elsewhere.
file(RELATIVE_PATH input_name "${CMAKE_CURRENT_LIST_DIR}/.." "${INPUT}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${input_name} by cmake/EmbedText.cmake.\n#include \"${INCLUDE}\"\n\nnamespace ${NAMESPACE} {\n\nstd::string_view ${FUNCTION}() {\n    return R\"corvane_text(${text})corvane_text\";\n}\n\n}  // namespace ${NAMESPACE}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
