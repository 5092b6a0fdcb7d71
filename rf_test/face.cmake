# The RF test face: widgets on top of the command set, transports, log and controller.
add_library(vemo_rf_test_face STATIC
    ${CMAKE_SOURCE_DIR}/forms/rf_test_widget.ui
    rf_test_dlg.cpp rf_test_dlg.h
)
target_include_directories(vemo_rf_test_face PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vemo_rf_test_face PUBLIC vemo_rf_test vemo_widgets vemo_links vemo_core Qt5::Widgets)
