#include "driver/program.h"

int main() { return callview::run_on_standard_streams(); }
