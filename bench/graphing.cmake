# Graph painting; compared with QCustomPlot (Debian's Qt 6 build) when it is installed.
tavlo_bench(bench_graph_render
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_graph_render.cpp
  LIBS tavlo_graphing Qt6::Widgets)
find_package(Qt6 QUIET COMPONENTS PrintSupport)
if(TARGET Qt6::PrintSupport)
  find_package(QCustomPlotQt6 QUIET)
endif()
if(QCustomPlotQt6_FOUND)
  target_link_libraries(bench_graph_render PRIVATE QCustomPlotQt6::QCustomPlotQt6)
  target_compile_definitions(bench_graph_render PRIVATE TAVLO_HAVE_QCUSTOMPLOT)
else()
  message(STATUS "QCustomPlot (Qt 6) not found: bench_graph_render measures the graph alone")
endif()

# Calculated series over 10^3 .. 10^6 points: time per point stays flat (n or n log n).
tavlo_bench(bench_curves
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_curves.cpp
  LIBS tavlo_graphing)
