#pragma once

#include "update_texts.h"

#include <functional>

class QWidget;

/// The update's result boxes: a modal QMessageBox on `parent` with the box's fixed title, rich text,
/// icon and buttons ("Ok"/"确定", "Yes"/"No", "是(Y)"/"否(N)" by the box's language).
namespace update_box {

/// Runs `box` modally; true when its Yes (or OK) button closed it. User-interface thread only.
bool exec(const UpdateBox& box, QWidget* parent);

/// Tests answer boxes so none blocks a run: while set, exec() asks it instead of showing a box. An
/// empty function shows real boxes again.
using Answerer = std::function<bool(const UpdateBox&)>;
void setAnswerer(Answerer answerer);

} // namespace update_box
