# ov_library(<name> SOURCES <files...> [DEPS <targets...>] [SYSTEM_DEPS <targets...>])
#   One static library per source folder. The include root is the repository root,
#   so every header is reached as "folder/file.h".
function(ov_library name)
  cmake_parse_arguments(OV "" "" "SOURCES;DEPS;SYSTEM_DEPS" ${ARGN})
  add_library(${name} STATIC ${OV_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${OV_DEPS} ${OV_SYSTEM_DEPS} ov_sanitize PRIVATE ov_warnings)
  # The core folders reference each other (values use math types, math types print
  # through strings); static libraries may form such a cycle, and the linker then
  # needs the group repeated.
  set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
endfunction()

# ov_test(<name> SOURCES <files...> DEPS <targets...>)
#   One GoogleTest executable per library folder, each test case registered with CTest.
function(ov_test name)
  cmake_parse_arguments(OV "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT OV_TIMEOUT)
    set(OV_TIMEOUT 120)
  endif()
  add_executable(${name} ${OV_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${OV_DEPS} GTest::gtest GTest::gtest_main ov_warnings ov_sanitize)
  target_compile_definitions(${name} PRIVATE
    ORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ORVANE_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${OV_TIMEOUT})
endfunction()
