# Writes the header with the program's version: the project version, followed by what `git describe`
# says when the source is a git checkout. Run at every build; the header changes only when the text does.
# Inputs: VERSION, SOURCE_DIR, OUTPUT.
set(text "${VERSION}")
if(EXISTS "${SOURCE_DIR}/.git")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" describe --tags --always --dirty
                    WORKING_DIRECTORY "${SOURCE_DIR}"
                    OUTPUT_VARIABLE described
                    RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
    if(failed EQUAL 0 AND NOT described STREQUAL "")
      set(text "${VERSION} (${described})")
    endif()
  endif()
endif()
set(content "#define TENVO_VERSION \"${text}\"\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
