// The cursor wish of the frame being drawn on this thread.
#include "quintavel/editors/cursors.hpp"

namespace quintavel::editors {

namespace {
thread_local std::optional<Cursor> wished;
}

void request_cursor(Cursor cursor) { wished = cursor; }

std::optional<Cursor> take_cursor_request() {
    const std::optional<Cursor> wish = wished;
    wished.reset();
    return wish;
}

}  // namespace quintavel::editors
