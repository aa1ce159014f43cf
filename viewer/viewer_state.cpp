#include "viewer_state.h"

#include <cstdlib>
#include <memory>

viewer_state viewer;

void reset_viewer()
{
    free_weights();
    std::free(viewer.cursor.cursor_image);
    // Built in place rather than copied from a temporary, so that
    // current_view points at this record's own hidden view.
    std::destroy_at(&viewer);
    std::construct_at(&viewer);
}
