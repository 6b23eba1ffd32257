#pragma once
// The process-wide mark that the program is closing: set once by the shutdown sequence before it
// stops the engine, never cleared. An engine run that ends while it is set ended with the program,
// not by the user's hand.

namespace corvane::common {

bool app_closing();
void set_app_closing();

// Tests only: back to not closing.
void reset_app_closing_for_tests();

}  // namespace corvane::common
