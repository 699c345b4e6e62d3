# Value, WarnInfo and the stored byte form of the records (vorq_app_models).
add_library(vorq_app_models STATIC
  ${CMAKE_CURRENT_LIST_DIR}/models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_codec.cpp)
target_link_libraries(vorq_app_models PUBLIC vorq_brec vorq_config vorq_log)

vorq_test(app_models_test LABEL app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/models_test.cpp ${CMAKE_CURRENT_LIST_DIR}/record_codec_test.cpp
  LIBS vorq_app_models)
