# Report engine benchmarks.
if(TARGET carvina_reports AND TARGET carvina_db AND NOT WIN32)
  add_executable(report_paginate ${CMAKE_CURRENT_LIST_DIR}/report_paginate.cpp)
  target_link_libraries(report_paginate PRIVATE carvina_reports carvina_report carvina_db)
  # With the Firebird layer the anchor is measured against the bench database.
  if(TARGET carvina_ib)
    target_compile_definitions(report_paginate PRIVATE CARVINA_BENCH_HAS_IB)
    target_link_libraries(report_paginate PRIVATE carvina_ib)
  endif()
endif()
