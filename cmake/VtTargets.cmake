include(${CMAKE_CURRENT_LIST_DIR}/VtPrecompiled.cmake)

# vt_add_library(<folder> DEPENDS <targets...> [PRIVATE <targets...>] [EXCLUDE <files...>])
# Makes the library vt_<folder> from every source in src/<folder> (recursively).
# DEPENDS are linked publicly: the targets above see their headers too. PRIVATE
# are the library's own: their include paths stay out of the targets above.
# A folder without sources yet becomes an interface target, so later folders
# can already depend on it.
function(vt_add_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PRIVATE;EXCLUDE" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/src/${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()
  set(target vt_${folder})
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE})
    if(folder MATCHES "^(ui|browser|inspector|review|app)$")
      vt_precompile_headers(${target} VT_PRECOMPILED_WIDGETS)
    else()
      vt_precompile_headers(${target} VT_PRECOMPILED_CORE)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# How long one test may run; the sanitizer build runs several times slower.
set(VT_TEST_TIMEOUT 300 CACHE STRING "Seconds one test may run before CTest stops it")

# vt_add_test_suite(<folder> DEPENDS <targets...> [FULL_LEAK_STACKS <gtest filter>])
# One GoogleTest executable per folder of tests/, from every source in it.
# FULL_LEAK_STACKS: the tests the filter names meet leaks inside third-party
# libraries that scripts/lsan.supp names (the media player, the program's
# D-Bus). Those libraries keep no frame pointers, so under the sanitizers these
# tests' allocations record their stacks by the slow unwinder, or the entries
# would never match. Every other test unwinds by frame pointers: as sound for
# our own code, and a fraction of the time (one tag test ran 230 s the slow
# way, 8 s the quick one; the window suites take three to four times as long).
function(vt_add_test_suite folder)
  cmake_parse_arguments(ARG "" "FULL_LEAK_STACKS" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  if(NOT sources)
    return()
  endif()
  set(target tests_${folder})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE vt_test_support ${ARG_DEPENDS})
  target_compile_definitions(${target} PRIVATE VT_VTDEV_PATH="$<TARGET_FILE:vtdev>")
  vt_precompile_headers(${target} VT_PRECOMPILED_TESTS)
  set(properties ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${VT_TEST_TIMEOUT})
  if(ARG_FULL_LEAK_STACKS)
    gtest_discover_tests(${target}
      TEST_FILTER "-${ARG_FULL_LEAK_STACKS}"
      TEST_LIST ${target}_quick_stacks
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties})
    # A later option overrides an earlier one; outside the sanitizer build nothing reads it.
    list(APPEND properties ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
    gtest_discover_tests(${target}
      TEST_FILTER "${ARG_FULL_LEAK_STACKS}"
      TEST_LIST ${target}_full_stacks
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties})
  endif()
  add_dependencies(${target} vtdev)
endfunction()
