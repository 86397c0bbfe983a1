#pragma once

#include <memory>

#include "base/glyphs.h"
#include "reports/stats.h"

namespace callview {

// The figures as a report of 80 columns for the terminal, to be posted as a bulletin: each
// chart a bar per line, drawn in block characters in UTF-8 and in '#' otherwise, with its
// number beside it; the characters of names in `glyphs`.
std::unique_ptr<StatsWriter> text_stats_writer(GlyphSet glyphs);

}  // namespace callview
