#pragma once

#include <memory>

#include "base/glyphs.h"
#include "reports/stats.h"

namespace callview {

// The figures as one page for a browser that needs nothing else: its style and its charts (as
// SVG) inside it, no script, nothing fetched.
std::unique_ptr<StatsWriter> html_stats_writer();

}  // namespace callview
