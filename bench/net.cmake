# Latency benchmarks: the module and its floors with the server in a network
# namespace of its own, reached through a delaying relay (bench/net_latency.cpp).
if(TARGET carvina_window AND TARGET carvina_data AND NOT WIN32)
  pkg_check_modules(BENCH_NET_CURL IMPORTED_TARGET libcurl)
  if(BENCH_NET_CURL_FOUND)
    add_executable(bench_net_latency
      ${CMAKE_CURRENT_LIST_DIR}/net_latency.cpp
      ${CMAKE_CURRENT_LIST_DIR}/window_preview_clock.cpp
      ${CMAKE_CURRENT_LIST_DIR}/direct_floor.c
    )
    target_include_directories(bench_net_latency PRIVATE ${CMAKE_BINARY_DIR}/platform/ib/fbinclude)
    target_compile_definitions(bench_net_latency PRIVATE CARVINA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_link_libraries(bench_net_latency carvina_window carvina_report carvina_data fbclient
      PkgConfig::BENCH_NET_CURL Threads::Threads)
    add_dependencies(bench_net_latency carvina-delay-relay)
    if(NOT CMAKE_BUILD_TYPE)
      target_compile_options(bench_net_latency PRIVATE -O2)
    endif()
  endif()
endif()
