# The layering check run on small trees with planted faults: each run must fail and name the
# file, the include and the rule in words a newcomer can act on.
#   cmake -DCHECKER=<CheckLayering.cmake> -DFIXTURES=<folder> -P check_fixtures.cmake

function(expect_failure fixture)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURES}/${fixture} -P ${CHECKER}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(text "${out}${err}")
  if(code EQUAL 0)
    message(FATAL_ERROR "the layering check passed on the fixture ${fixture}, which breaks its table:\n${text}")
  endif()
  foreach(expected IN LISTS ARGN)
    string(FIND "${text}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the layering check's report on ${fixture} lacks \"${expected}\":\n${text}")
    endif()
  endforeach()
  message(STATUS "${fixture}: refused as expected")
endfunction()

expect_failure(wrong_include
  "desktop-app/src/base/low.cpp includes \"feature/feature.h\", but base may not use feature."
  "Modules only use the modules below them; base may use: no other module."
  "add feature to the base line of desktop-app/module-edges.txt"
  "desktop-app/src/feature/feature.cpp includes \"base/detail/inner.h\", a private header of base."
  "desktop-app/src/feature/feature.cpp includes \"extra/extra.h\", but desktop-app/src/feature/CMakeLists.txt does not link quillory_extra."
  "layering check failed")
expect_failure(cycle
  "the allowed edges form a cycle: first -> second -> first."
  "desktop-app/CMakeLists.txt: QUILLORY_MODULES lists first before second, which it uses.")
