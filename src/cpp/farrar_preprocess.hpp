// Input preparation for the Farrar aligners: Python arguments become an
// 8-bit channel pair (preprocess_pair).  The channel pair, the symbol remap
// tables and the object items it is built from live in core/channel_pair.hpp.
#pragma once

#include "core/channel_pair.hpp"
