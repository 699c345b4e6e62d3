# The quarantine's manifest: its line form, reading, appending and rewriting
# (vorq_app_quarantine_manifest).
add_library(vorq_app_quarantine_manifest STATIC ${CMAKE_CURRENT_LIST_DIR}/quarantine_manifest.cpp)
target_link_libraries(vorq_app_quarantine_manifest PUBLIC vorq_base
                      PRIVATE OpenSSL::Crypto PkgConfig::UTF8PROC PkgConfig::UUID nlohmann_json::nlohmann_json)

vorq_test(app_quarantine_manifest_test LABEL app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quarantine_manifest_test.cpp
  LIBS vorq_app_quarantine_manifest)
