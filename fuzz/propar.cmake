tavlo_fuzz(fuzz_propar_replies CORPUS propar
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_propar_replies.cpp
  LIBS tavlo_instruments)
