# The audio tests decode what the program writes with libsndfile.
find_library(DRAVIK_SNDFILE_LIBRARY sndfile REQUIRED)
find_path(DRAVIK_SNDFILE_INCLUDE sndfile.h REQUIRED)
target_include_directories(${program} PRIVATE ${DRAVIK_SNDFILE_INCLUDE})
target_link_libraries(${program} PRIVATE ${DRAVIK_SNDFILE_LIBRARY})
