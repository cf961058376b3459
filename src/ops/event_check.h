// The unattended event check (switch /E).
#ifndef JUMB_OPS_EVENT_CHECK_H_
#define JUMB_OPS_EVENT_CHECK_H_

namespace jumb {

// Ends the run: "NO ACTION REQUIRED !!" or a rotation.
[[noreturn]] void RunEventCheck();

}  // namespace jumb

#endif  // JUMB_OPS_EVENT_CHECK_H_
