// The demo driver, the program's top: start-up question, set-up, the scenes in show
// order, shutdown.
#ifndef INTRO_SHOW_DRIVER_H_
#define INTRO_SHOW_DRIVER_H_

namespace intro {

// Runs the whole show once and returns the process exit code: 0, also after Esc;
// 1 when the four Pages cannot be obtained (reported before the prompt).
int RunShow();

}  // namespace intro

#endif  // INTRO_SHOW_DRIVER_H_
