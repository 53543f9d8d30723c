# Main window benchmarks: the city report for 50 cities from the button to
# the preview, against isql-fb running the same statement.
if(TARGET carvina_window AND NOT WIN32)
  add_executable(bench_window_city_report
    ${CMAKE_CURRENT_LIST_DIR}/window_city_report.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_preview_clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/direct_floor.c
  )
  target_include_directories(bench_window_city_report PRIVATE ${CMAKE_BINARY_DIR}/platform/ib/fbinclude)
  target_link_libraries(bench_window_city_report carvina_window carvina_report fbclient Threads::Threads)
  if(NOT CMAKE_BUILD_TYPE)
    target_compile_options(bench_window_city_report PRIVATE -O2)
  endif()
endif()
