#pragma once

#include <memory>

#include "base/glyphs.h"
#include "reports/stats.h"

namespace callview {

// The figures as one JSON object, with a line end after it.
std::unique_ptr<StatsWriter> json_stats_writer();

}  // namespace callview
