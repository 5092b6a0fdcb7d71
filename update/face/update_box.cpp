/*
 * Turns an update box into a message box with buttons labelled in the box's language; when a test
 * answerer is given, it decides instead and no box is built or shown.
 */
#include "update_box.h"

namespace update_box {

bool exec(const UpdateBox& box, QWidget* parent, const Answerer& answerer) {
    if (answerer)
        return answerer(box);
    message_box::Box mb;
    mb.title = box.title;
    mb.text = box.text;
    // The update's boxes show a question mark or nothing.
    mb.icon = box.icon == 4 ? 4 : 0;
    mb.yes_no = box.yes_no;
    if (box.yes_no) {
        mb.accept = UpdateTexts::text(UpdateTexts::Yes, box.language);
        mb.reject = UpdateTexts::text(UpdateTexts::No, box.language);
    } else {
        mb.accept = UpdateTexts::text(UpdateTexts::Ok, box.language);
    }
    return message_box::run(mb, parent);
}

} // namespace update_box
