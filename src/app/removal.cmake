# Removing the findings after the report: only what the walk matched, reached through no
# link (vorq_app_removal); or, when the quarantine is set, moving them there.
add_library(vorq_app_removal STATIC
  ${CMAKE_CURRENT_LIST_DIR}/finding_place.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open_beneath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remove_finding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quarantine_content.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quarantine_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quarantine_finding.cpp)
target_link_libraries(vorq_app_removal PUBLIC vorq_app_quarantine_manifest vorq_log PRIVATE OpenSSL::Crypto)

vorq_test(app_removal_test LABEL app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/remove_finding_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/quarantine_dir_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/quarantine_finding_test.cpp
  LIBS vorq_app_removal vorq_testkit_agent)
