# node-firebird anchor (bench/node): a pure-JavaScript Firebird client
# fetching the same statement. C++ benchmarks link carvina_bench_node and call
# carvina::bench::node_fetch(sql) from node_anchor.h; without node or npm on
# the machine it returns no figure and the benchmark skips that anchor.
find_program(CARVINA_NODE_EXE node)
find_program(CARVINA_NPM_EXE npm)
add_library(carvina_bench_node INTERFACE)
target_include_directories(carvina_bench_node INTERFACE ${CMAKE_CURRENT_LIST_DIR}/node)
if(CARVINA_NODE_EXE AND CARVINA_NPM_EXE AND NOT WIN32)
  target_compile_definitions(carvina_bench_node INTERFACE
    CARVINA_NODE_RUN="${CMAKE_CURRENT_LIST_DIR}/node/run.sh")
endif()
