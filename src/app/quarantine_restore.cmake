# Restoring and purging quarantined items, for the quarantine tool
# (vorq_app_quarantine_restore).
add_library(vorq_app_quarantine_restore STATIC
  ${CMAKE_CURRENT_LIST_DIR}/quarantine_restore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quarantine_purge.cpp)
target_link_libraries(vorq_app_quarantine_restore PUBLIC vorq_app_quarantine_manifest vorq_app_removal vorq_base)

vorq_test(app_quarantine_restore_test LABEL app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quarantine_restore_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/quarantine_purge_test.cpp
  LIBS vorq_app_quarantine_restore)
