// Set rotation: the next set of words becomes the puzzle file.
#ifndef JUMB_OPS_SET_ROTATION_H_
#define JUMB_OPS_SET_ROTATION_H_

namespace jumb {

// Returns to the caller in menu mode; ends the run in event mode.
void RunSetRotation();

}  // namespace jumb

#endif  // JUMB_OPS_SET_ROTATION_H_
