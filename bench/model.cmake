tavlo_bench(bench_measurement_file
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_measurement_file.cpp
  LIBS tavlo_graphfeed Qt6::Core)
tavlo_bench(bench_variables
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_variables.cpp
  LIBS tavlo_graphfeed Qt6::Core)
tavlo_bench(bench_journal
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_journal.cpp
  LIBS tavlo_graphfeed Qt6::Core Qt6::Gui)
# A week of points: refill, per-run update, load with graphs against its floor.
tavlo_bench(bench_series
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_series.cpp ${CMAKE_CURRENT_SOURCE_DIR}/bigmeasurement.h
  LIBS tavlo_graphfeed Qt6::Widgets)
