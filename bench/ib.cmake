# Firebird client benchmarks: fetching 100 000 CLIENTES rows directly,
# against isql-fb fetching the same rows to /dev/null.
if(TARGET carvina_ib)
  if(NOT TARGET carvina_testdb)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_BINARY_DIR}/tests/common)
  endif()
  add_executable(bench_ib_fetch ${CMAKE_CURRENT_LIST_DIR}/ib_fetch.cpp)
  target_link_libraries(bench_ib_fetch carvina_ib carvina_testdb carvina_bench_node)
  if(NOT CMAKE_BUILD_TYPE)
    target_compile_options(bench_ib_fetch PRIVATE -O2)
  endif()
endif()
