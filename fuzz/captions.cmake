if(TARGET tavlo_graphing)
  tavlo_fuzz(fuzz_rich_caption CORPUS captions
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_rich_caption.cpp
    LIBS tavlo_graphing)
endif()
