# The directory walk and the blacklist matcher: listing under the process-wide gate,
# Unicode lower-casing, the compiled blacklist, the ordered result map, the mount rules,
# the walk's priority and its progress.
add_library(vorq_app_walk STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dirents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lower_case.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mounts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/piece_trie.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/walk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/walk_priority.cpp
  ${CMAKE_CURRENT_LIST_DIR}/walk_progress.cpp)
target_link_libraries(vorq_app_walk PUBLIC vorq_config vorq_utils vorq_log vorq_pool PkgConfig::UTF8PROC)

vorq_test(app_walk_test LABEL app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dirents_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/lower_case_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mounts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/piece_trie_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/result_map_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/walk_differential_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/walk_progress_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/walk_seam_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/walk_test.cpp
  LIBS vorq_app_walk vorq_app_removal vorq_testkit_base)
