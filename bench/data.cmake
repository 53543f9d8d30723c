# Data component benchmarks: SendSQL through xir-webserver (plain and
# compressed) against curl + inflate + load, and the direct-mode Open
# against isql-fb with the memory it holds.
if(TARGET carvina_data AND NOT WIN32)
  pkg_check_modules(BENCH_DATA_CURL IMPORTED_TARGET libcurl)
  if(BENCH_DATA_CURL_FOUND)
    add_executable(bench_data_webserver ${CMAKE_CURRENT_LIST_DIR}/data_webserver.cpp)
    target_link_libraries(bench_data_webserver carvina_data PkgConfig::BENCH_DATA_CURL)
  endif()
  add_executable(bench_data_direct ${CMAKE_CURRENT_LIST_DIR}/data_direct.cpp
    ${CMAKE_CURRENT_LIST_DIR}/direct_floor.c)
  # The floor calls the client library directly; the module's own code
  # loads the same library at run time.
  target_include_directories(bench_data_direct PRIVATE ${CMAKE_BINARY_DIR}/platform/ib/fbinclude)
  target_link_libraries(bench_data_direct carvina_data carvina_bench_node fbclient Threads::Threads)
  foreach(t bench_data_webserver bench_data_direct)
    if(TARGET ${t} AND NOT CMAKE_BUILD_TYPE)
      target_compile_options(${t} PRIVATE -O2)
    endif()
  endforeach()
endif()
