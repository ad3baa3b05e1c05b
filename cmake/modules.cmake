# pelmor_module(NAME [DEPS target...]): one static library from the .cpp files of the
# calling folder, linked to the modules it uses.
function(pelmor_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(pelmor_${name} STATIC ${sources})
  target_include_directories(pelmor_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(pelmor_${name} PUBLIC ${M_DEPS})
endfunction()

# pelmor_test(NAME [DEPS target...]): one GoogleTest program from the .cpp files of the
# calling folder, registered with ctest case by case.
function(pelmor_test name)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} pelmor_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()
