// The editors library: the editor framework and the editors.
#include "quintavel/editors/editor.hpp"

namespace quintavel::editors {}
