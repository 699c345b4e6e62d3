# The scan run, the blacklist refresh, the due checks and the roots (vorq_app).
add_library(vorq_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/blacklist_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/due.cpp
  ${CMAKE_CURRENT_LIST_DIR}/roots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_summary.cpp)
target_link_libraries(vorq_app PUBLIC vorq_app_walk vorq_app_removal vorq_app_models vorq_db vorq_oa vorq_config
                      vorq_utils vorq_log)

# The tests run scans against vorq-orgd (in process, and as a real HTTPS server where TLS
# is the point) and a real state store.
vorq_test(app_scan_test LABEL app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/due_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/blacklist_load_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/scan_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/walk_priority_test.cpp
  LIBS vorq_app vorq_testkit_agent nlohmann_json::nlohmann_json)
