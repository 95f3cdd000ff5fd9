if(TARGET tavlo_graphfeed)
  tavlo_fuzz(fuzz_graph_text CORPUS graphs
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_graph_text.cpp
    LIBS tavlo_graphfeed)
endif()
