# The window with a week-long measurement: Graphs page paints and resident memory.
if(TARGET tavlo_shell)
  tavlo_bench(bench_window
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_window.cpp ${CMAKE_CURRENT_SOURCE_DIR}/bigmeasurement.h
    LIBS tavlo_shell Qt6::Widgets)
endif()
