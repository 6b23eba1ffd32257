#pragma once
// The test binary's operator new counts allocations while counting is on.

namespace corvane::app_context::test_alloc {

void start_counting();
// The number of allocations since start_counting(); counting stops.
long stop_counting();

}  // namespace corvane::app_context::test_alloc
