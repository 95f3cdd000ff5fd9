# The engine's tick under the web view's load.
if(TARGET tavlo_serve AND TARGET tavlo_sim)
  tavlo_bench(bench_serve_load
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_serve_load.cpp
    LIBS tavlo_serve tavlo_graphfeed tavlo_sim Qt6::Gui)
endif()
