# xir-webserver under load and xir-seed at full size: many clients of small
# statements and the route report against the same statements run straight
# through the Firebird components; the 100 000-customer seed against its
# one-minute budget.
if(TARGET carvina_webserver AND TARGET carvina_seed AND TARGET carvina_net AND NOT WIN32)
  add_executable(bench_webserver_load ${CMAKE_CURRENT_LIST_DIR}/webserver_load.cpp)
  target_link_libraries(bench_webserver_load carvina_webserver carvina_seed carvina_net)
  target_compile_definitions(bench_webserver_load PRIVATE
    XIR_WEBSERVER_EXE="$<TARGET_FILE:xir-webserver>" XIR_SEED_EXE="$<TARGET_FILE:xir-seed>")
  if(NOT CMAKE_BUILD_TYPE)
    target_compile_options(bench_webserver_load PRIVATE -O2)
  endif()
endif()
