// The many-to-many engines' shared runtime: scorer ids and their
// resolution, byte snapshots of the inputs that worker threads read without
// the interpreter lock, the row computers, the length-only similarity
// bounds, progress units and the fixed-capacity selection heap.
// Each part lives in cdist/; this header gathers them for the engines.
#pragma once

#include "core/backend.hpp"

#include "cdist/engines.hpp"
#include "cdist/length_bounds.hpp"
#include "cdist/progress.hpp"
#include "cdist/score_heap.hpp"
#include "cdist/scorer_ids.hpp"

#if defined(KELVRO_VARNEL)
#include "cdist/group_tile.hpp"
#include "cdist/row_compute.hpp"
#include "cdist/snapshot.hpp"
#endif
