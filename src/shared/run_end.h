// The end of a run, as one signal that travels to main().
//
// Every way a run ends (the normal end, the break typed at a line prompt,
// the untrapped failure report, the hang-up) is thrown by run control as a
// RunEnd once its own steps are done or, for the break and the hang-up, once
// the keyboard has reported them. main() catches it, lets run control
// finish the break, restores the terminal and exits with `status`.
#ifndef JUMB_SHARED_RUN_END_H_
#define JUMB_SHARED_RUN_END_H_

namespace jumb {

struct RunEnd {
  enum class Kind {
    kNormal,  // EndRun: all done, exit status 0
    kBreak,   // Ctrl-C or Ctrl+Break at a line prompt: "*Break*" still to write
    kReport,  // the untrapped failure report has been written
    kHangUp,  // the terminal hung up or SIGHUP/SIGTERM came during the
              // add-words dialogue: `status` holds the signal that ends the
              // run, once the dialogue has saved what it must
  };
  Kind kind = Kind::kNormal;
  int status = 0;
};

}  // namespace jumb

#endif  // JUMB_SHARED_RUN_END_H_
