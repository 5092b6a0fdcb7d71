#include "line_sink.h"

#include "plain_text.h"

void LineSink::append(const QString& fragment, bool clear) {
    (void)clear; // lines already written stay written
    for (const QString& l : plain_text::lines(fragment))
        emit line(l);
}
