# The download face and its program file dialog: widgets on top of the download model and controller.
add_library(vemo_dfu_face STATIC
    ${CMAKE_SOURCE_DIR}/forms/dfu_widget.ui
    ${CMAKE_SOURCE_DIR}/forms/dfu_dld_file.ui
    dfu_dlg.cpp dfu_dlg.h
    dfu_dld_file_dlg.cpp dfu_dld_file_dlg.h
)
target_include_directories(vemo_dfu_face PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vemo_dfu_face PUBLIC vemo_dfu vemo_widgets vemo_links vemo_core Qt5::Widgets)
