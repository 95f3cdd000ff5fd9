tavlo_fuzz(fuzz_component_text CORPUS model
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_component_text.cpp
  LIBS tavlo_model)
tavlo_fuzz(fuzz_point_journal CORPUS journal
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_point_journal.cpp
  LIBS tavlo_model)
