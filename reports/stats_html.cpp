#include "reports/stats_html.h"

namespace callview {

namespace {
class HtmlStatsWriter : public StatsWriter {
 public:
  std::string write(const Stats& stats, const DateRange& range) const override {
    (void)stats;
    (void)range;
    return "<!DOCTYPE html>\n";
  }
};
}  // namespace

std::unique_ptr<StatsWriter> html_stats_writer() { return std::make_unique<HtmlStatsWriter>(); }

}  // namespace callview
