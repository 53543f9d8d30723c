# Report engine benchmarks.
if(TARGET carvina_reports AND TARGET carvina_db AND NOT WIN32)
  add_executable(report_paginate ${CMAKE_CURRENT_LIST_DIR}/report_paginate.cpp)
  target_link_libraries(report_paginate PRIVATE carvina_reports carvina_report carvina_db)
endif()
