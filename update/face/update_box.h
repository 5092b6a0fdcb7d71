#pragma once

#include "message_box.h"
#include "update_texts.h"

#include <functional>

class QWidget;

/// The update's result boxes: a modal box on `parent` with the box's fixed title, rich text, icon and
/// buttons ("Ok"/"确定", "Yes"/"No", "是(Y)"/"否(N)" by the box's language).
namespace update_box {

/// Answers boxes in place of a person (tests), so that none blocks a run.
using Answerer = std::function<bool(const UpdateBox&)>;

/// Runs `box` modally; true when its Yes (or OK) button closed it. With an `answerer`, asks it instead
/// of showing a box. User-interface thread only.
bool exec(const UpdateBox& box, QWidget* parent, const Answerer& answerer = {});

} // namespace update_box
