# Writes the C++ source that names the commit the program is built from. Run at every build;
# the file is rewritten only when the commit changed, so nothing rebuilds needlessly.
#   cmake -DSOURCE_DIR=<checkout> -DOUT=<file.cpp> -P build_commit.cmake
set(commit "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  endif()
endif()
string(TOLOWER "${commit}" commit)
if(NOT commit MATCHES "^[0-9a-f]+$")
  set(commit "")
endif()
string(LENGTH "${commit}" length)
if(NOT length EQUAL 40)
  # Built outside a checkout: no commit is known.
  set(commit "0000000000000000000000000000000000000000")
endif()
set(text "// Generated at build time: the commit the program is built from.\n#include \"lib/shell_commands.h\"\n\nnamespace quillory::lib {\n\nstd::string_view build_commit_id() { return \"${commit}\"; }\n\n}  // namespace quillory::lib\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
